#pragma once
// A small definition set for the model tests, and the shared IDoc lines and
// scratch folders.
#include <memory>
#include <utility>

#include "idoclines.h"
#include "sapdef.h"
#include "scratchfolder.h"

namespace varnel::test {

// The control record EDI_DC40 (524 characters) and two segments, as a
// definition set made by code.
inline std::unique_ptr<TIDoc> MakeSet(bool autoDefine = true) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(autoDefine);
  auto dc = std::make_unique<TIDocRecord>("EDI_DC40", false);
  const std::pair<const char*, int> dcFields[] = {{"TABNAM", 10}, {"MANDT", 3},  {"DOCNUM", 16}, {"DOCREL", 4},
                                                  {"STATUS", 2},  {"DIRECT", 1}, {"REST", 342}};
  for (auto [n, l] : dcFields) dc->AddField(std::make_unique<TIDocField>(n, l));
  dc->AddField(std::make_unique<TIDocField>("CREDAT", 8, fkDate));
  dc->AddField(std::make_unique<TIDocField>("CRETIM", 6, fkTime));
  dc->AddField(std::make_unique<TIDocField>("TAIL", 132));
  set->AddRecord(std::move(dc));
  auto k14 = std::make_unique<TIDocRecord>("E2EDK14", true);
  k14->AddField(std::make_unique<TIDocField>("QUALF", 3));
  k14->AddField(std::make_unique<TIDocField>("ORGID", 35));
  set->AddRecord(std::move(k14));
  auto l20 = std::make_unique<TIDocRecord>("E2EDL20002", true);
  l20->AddField(std::make_unique<TIDocField>("VBELN", 10));
  l20->AddField(std::make_unique<TIDocField>("BTGEW", 17, fkDecimal, 3));
  l20->AddField(std::make_unique<TIDocField>("PODAT", 8, fkDate));
  l20->AddField(std::make_unique<TIDocField>("REST", 600));
  l20->AddField(std::make_unique<TIDocField>("LAST", 10));
  set->AddRecord(std::move(l20));
  return set;
}

}  // namespace varnel::test

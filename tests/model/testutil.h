#pragma once
// Small definition sets and fixture files for the model tests.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sapdef.h"

namespace varnel::test {

inline std::string Pad(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// A control record line of 524 characters.
inline std::string ControlLine(const std::string& docnum, const std::string& credat = "20140301") {
  std::string s = Pad("EDI_DC40", 10) + "800" + Pad(docnum, 16) + Pad("740", 4) + "30" + "2" + " " + " " + " " +
                  Pad("DELVRY03", 30) + Pad("", 30) + Pad("DESADV", 30);
  s = Pad(s, 378) + credat + "120500";
  return Pad(s, 524);
}

// A data record line: the 63-character header, then `data`, blank-filled to `width`.
inline std::string DataLine(const std::string& segnam, const std::string& data, size_t width = 1063,
                            const std::string& docnum = "0000000000123456", const std::string& segnum = "000001") {
  std::string s = Pad(segnam, 30) + "800" + Pad(docnum, 16) + Pad(segnum, 6) + "000000" + "02" + data;
  return Pad(s, width);
}

// The control record EDI_DC40 (524 characters) and two segments, as a
// definition set made by code.
inline std::unique_ptr<TIDoc> MakeSet(bool autoDefine = true) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(autoDefine);
  auto dc = std::make_unique<TIDocRecord>("EDI_DC40", false);
  const std::pair<const char*, int> dcFields[] = {{"TABNAM", 10}, {"MANDT", 3}, {"DOCNUM", 16}, {"DOCREL", 4},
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

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }
  [[nodiscard]] static std::string Read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace varnel::test

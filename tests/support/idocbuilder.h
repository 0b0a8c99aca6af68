#pragma once
// Builds small IDoc flat files for the structure tests: a control record filled
// through the definition set's EDI_DC40 and data records whose SEGNUM, PSGNUM
// and HLEVEL follow from the parent each record names, unless a case plants
// other values.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "definitionset.h"
#include "idoctype.h"
#include "sapdef.h"

namespace varnel::test {

struct TSeg {
  TSeg(std::string name, std::string parent, int level, std::string data = {})
      : Name(std::move(name)), Parent(std::move(parent)), Level(level), Data(std::move(data)) {}
  std::string Name;
  std::string Parent;  // the most recent earlier record of this name; empty at the top
  int Level = 1;
  std::string Data;  // from position 64
  std::optional<std::string> Segnum, Psgnum, Hlevel, Docnum;
};

struct TIDocPlan {
  TIDocPlan(std::string idoctyp, std::vector<TSeg> segs) : Idoctyp(std::move(idoctyp)), Segs(std::move(segs)) {}
  std::string Tabnam = "EDI_DC40";
  std::string Idoctyp;
  std::string Cimtyp;
  std::string Docnum = "0000000000000042";
  std::vector<TSeg> Segs;
};

inline std::string Digits(long value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

inline void Put(std::string& line, int offset, int length, const std::string& value) {
  const size_t end = static_cast<size_t>(offset - 1 + length);
  if (line.size() < end) line.resize(end, ' ');
  line.replace(static_cast<size_t>(offset - 1), value.size(), value);
}

// One IDoc as file text (LF after each record).
inline std::string IDocText(TIDoc& set, const TIDocPlan& plan) {
  const TIDocRecord& control = set.FindDefinition("EDI_DC40");
  std::string line;
  auto field = [&](const char* name, const std::string& value) {
    const int32_t i = control.IndexOfField(name);
    if (i >= 0) Put(line, control.FieldOffset(i), control.FieldLength(i), value);
  };
  field("TABNAM", plan.Tabnam);
  field("MANDT", "100");
  field("DOCNUM", plan.Docnum);
  field("IDOCTYP", plan.Idoctyp);
  field("CIMTYP", plan.Cimtyp);
  field("MESTYP", "TEST");
  std::string text = line + "\n";
  for (size_t n = 0; n < plan.Segs.size(); ++n) {
    const TSeg& seg = plan.Segs[n];
    long parent = 0;
    for (size_t p = n; !seg.Parent.empty() && p-- > 0;) {
      if (plan.Segs[p].Name == seg.Parent) {
        parent = static_cast<long>(p) + 1;
        break;
      }
    }
    std::string data;
    Put(data, 1, 30, seg.Name);
    Put(data, 31, 3, "100");
    Put(data, 34, 16, seg.Docnum.value_or(plan.Docnum));
    Put(data, 50, 6, seg.Segnum.value_or(Digits(static_cast<long>(n) + 1, 6)));
    Put(data, 56, 6, seg.Psgnum.value_or(Digits(parent, 6)));
    Put(data, 62, 2, seg.Hlevel.value_or(Digits(seg.Level, 2)));
    data += seg.Data;
    text += data + "\n";
  }
  return text;
}

// The definition set and the types of `pars`, as the window and the CLI load them.
struct TLoaded {
  std::unique_ptr<TIDoc> Set;
  TIDocTypes Types;
  explicit TLoaded(const std::vector<std::string>& pars) {
    const platform::TIniFile ini((std::filesystem::temp_directory_path() / "varnel-no-such-settings.ini").string());
    BuildDefinitionSet(Set, ini, pars, {});
    for (const std::string& par : pars) Types.ParseFile(par);
  }
};

}  // namespace varnel::test

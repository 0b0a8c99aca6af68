// Read-then-write round trips: a document made from the input (IDocs of a
// control record and data records of the built-in or the fixture's
// definitions, with values of any characters that both code pages hold) is
// written without delimiter, with LF or with CR LF, read back against the same
// definitions, and must give the same records with the same values.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codepage.h"
#include "fuzzsupport.h"

using namespace varnel;

namespace {

// Single-byte pages: a value's width in the file is then its width in memory.
constexpr uint32_t kSingleByte[] = {0, 1252, 850, 437, 1250, 28591, 1251, 874};

// The characters a value may hold when written from `internal` to `external`:
// no control characters (a line break would end the record), and only those
// that both pages hold, one byte each way.
const std::vector<char>& ValueCharacters(uint32_t internal, uint32_t external) {
  static std::map<std::pair<uint32_t, uint32_t>, std::vector<char>> cache;
  auto [it, added] = cache.try_emplace({internal, external});
  if (!added) return it->second;
  platform::CodePageConverter out(internal, external);
  platform::CodePageConverter in(external, internal);
  for (int b = 0x20; b <= 0xFF; ++b) {
    const std::string text(1, static_cast<char>(b));
    if (internal != external) {
      std::string written;
      out.Convert(text, written);
      if (written.size() != 1 || static_cast<unsigned char>(written[0]) < 0x20) continue;
      std::string back;
      in.Convert(written, back);
      if (back != text) continue;
    }
    it->second.push_back(static_cast<char>(b));
  }
  return it->second;
}

// A name the reader finds again: no blank or control character, at most the
// 30 characters of the name's place, and the lookup of it gives this definition.
bool Findable(TIDoc& set, const TIDocRecord& def) {
  const std::string& name = def.Name();
  if (name.empty() || name.size() > 30) return false;
  for (char c : name)
    if (IsBlankOrControl(static_cast<unsigned char>(c))) return false;
  return &set.FindDefinition(name) == &def;
}

std::string Value(FuzzedDataProvider& input, int32_t length, const std::vector<char>& characters) {
  if (length <= 0 || !input.ConsumeBool()) return {};
  const int32_t n = input.ConsumeIntegralInRange<int32_t>(0, length);
  std::string value;
  for (int32_t i = 0; i < n && input.remaining_bytes() > 0; ++i)
    value += characters[input.ConsumeIntegral<uint8_t>() % characters.size()];
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

// A record of `def` with values from the input; the first field of a control
// record and a data record's SEGNAM carry the record's name.
std::unique_ptr<TIDocRecord> MakeRecord(FuzzedDataProvider& input, const TIDocRecord& def,
                                        const std::vector<char>& characters) {
  auto record = std::make_unique<TIDocRecord>(def.Name(), def.IsDataRecord());
  const int32_t first = def.IsDataRecord() ? 6 : 0;
  for (int32_t i = first; i < def.Count(); ++i)
    record->AddField(
        std::make_unique<TIDocField>(def.FieldName(i), def.FieldLength(i), def.FieldKind(i), def.FieldDecimals(i)));
  for (int32_t i = 0; i < record->Count(); ++i) {
    if (i == 0) {
      if (!def.IsDataRecord()) record->Fields(0).SetValue(ControlRecordName);
      continue;
    }
    record->Fields(i).SetValue(Value(input, record->FieldLength(i), characters));
  }
  return record;
}

std::string Folder() {
  std::error_code ec;
  const std::string base =
      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  static std::string folder = base + "/varnel-fuzz-rt-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

std::string Describe(const TIDocRecord& record) {
  std::string s = record.Name() + " {";
  for (int32_t i = 0; i < record.Count(); ++i) {
    if (record.FieldValue(i).empty()) continue;
    s += " " + record.FieldName(i) + "='" + std::string(record.FieldValue(i)) + "'";
  }
  return s + " }";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = Folder() + "/roundtrip.idoc";
  FuzzedDataProvider input(data, size);
  const bool fixtureSet = input.ConsumeBool();
  static const char* const kDelimiters[] = {"", "\n", "\r\n"};
  const std::string delimiter = input.PickValueInArray(kDelimiters);
  const uint32_t internal = input.PickValueInArray(kSingleByte);
  const uint32_t external = input.PickValueInArray(kSingleByte);
  const std::vector<char>& characters = ValueCharacters(internal, external);

  static fuzz::TDefinitionSets sets;
  TIDoc* const set = &sets.Get(fixtureSet, true);
  set->CodePage().Internal = internal;
  set->CodePage().External = external;
  const TIDocRecord& control = set->FindDefinition(ControlRecordName);
  if (control.IsDataRecord() || control.Count() == 0 || control.FieldLength(0) < 9 ||
      control.TotalLength() > DataRecordLength)
    return 0;
  std::vector<const TIDocRecord*> segments;
  for (int32_t r = 0; r < set->Count(); ++r) {
    const TIDocRecord& def = set->Records(r);
    if (def.IsDataRecord() && def.TotalLength() <= DataRecordLength && Findable(*set, def)) segments.push_back(&def);
  }
  if (segments.empty()) return 0;

  auto written = TIDoc::Create();
  written->SetDelimiter(delimiter);
  written->SetUseDelimiter(!delimiter.empty());
  written->CodePage().Internal = internal;
  written->CodePage().External = external;
  const int idocs = input.ConsumeIntegralInRange(1, 3);
  for (int d = 0; d < idocs; ++d) {
    written->AddRecord(MakeRecord(input, control, characters));
    const int records = input.ConsumeIntegralInRange(0, 12);
    for (int r = 0; r < records; ++r) {
      const TIDocRecord& def = *segments[input.ConsumeIntegralInRange<size_t>(0, segments.size() - 1)];
      written->AddRecord(MakeRecord(input, def, characters));
    }
  }
  if (!written->WriteIDocFile(path)) fuzz::Fail("could not write " + path);

  const std::unique_ptr<TIDoc> read = set->ReadIDocFile(path);
  // With the IDoc code page 0 a file whose bytes above 0x7F all form UTF-8
  // sequences is read as UTF-8 (two bytes of 1252 such as 0xDB 0x9E become one
  // character): values written one byte a character then read otherwise, by
  // design. Only a file that is UTF-8 may be taken for it.
  if (read->ReadAsUtf8()) {
    if ((external & 0xFFFF) != 0 || !read->LooksLikeUtf8()) fuzz::Fail("read as UTF-8 without looking like it");
    return 0;
  }
  const std::string where = "delimiter " + std::to_string(delimiter.size()) + " bytes, code pages " +
                            std::to_string(internal) + "/" + std::to_string(external) + ": ";
  if (read->Count() != written->Count())
    fuzz::Fail(where + std::to_string(written->Count()) + " records written, " + std::to_string(read->Count()) +
               " read back; last written: " + Describe(written->Records(written->Count() - 1)));
  for (int32_t r = 0; r < read->Count(); ++r) {
    const TIDocRecord& a = written->Records(r);
    const TIDocRecord& b = read->Records(r);
    if (a.Name() != b.Name() || a.Count() != b.Count())
      fuzz::Fail(where + "record " + std::to_string(r + 1) + " written as " + Describe(a) + ", read as " + Describe(b));
    for (int32_t i = 0; i < a.Count(); ++i) {
      if (a.FieldValue(i) != b.FieldValue(i))
        fuzz::Fail(where + "record " + std::to_string(r + 1) + " field " + a.FieldName(i) + " written as '" +
                   std::string(a.FieldValue(i)) + "', read as '" + std::string(b.FieldValue(i)) + "'");
    }
  }
  return 0;
}

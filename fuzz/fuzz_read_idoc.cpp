// Any bytes as an IDoc flat file: read against the built-in or the fixture's
// definitions, with and without AutoDefine, with the definition set's
// delimiter as earlier reads may have left it, and with equal or differing
// code pages. The options come from the input's last bytes, so a real file is
// a seed as it stands. Every value of the document is then looked at, through
// the cheap accessors and through field objects with their typed views.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "fuzzsupport.h"

using namespace varnel;

namespace {

// Dates and times are read from a value's first eight characters, padded.
constexpr int32_t kEmptyCases = 9;

// Whether every record is named after a definition of the set it was read against.
using TDefines = std::function<bool(const std::string&)>;

void CheckDocument(TIDoc& doc, int64_t fileSize, const TDefines& defines) {
  // Lengths count characters, so only single-byte text is bounded in bytes.
  // (The document's code page: a file of code page 0 that looks like UTF-8 is
  // read as UTF-8, its values held in UTF-8 too.)
  const bool multiByte = platform::IsMultiByteCodePage(platform::ResolveCodePage(doc.CodePage().Internal));
  // Every record takes at least one byte of the file, so a document never
  // holds more records than the file has bytes.
  if (doc.Count() > fileSize) fuzz::Fail("more records than bytes: " + std::to_string(doc.Count()));
  // Records of one definition bear the same name string: each is checked once.
  static fuzz::TAddressSet named;
  named.Clear();
  // A value that is no number is refused with the model's error; it is thrown
  // for the first such value of an input only: unwinding costs more than the
  // rest of the checks together.
  bool refusedOnce = false;
  // The typed views of an empty value depend on nothing but the blank fill
  // that reaches its first eight characters (none to eight blanks): each of
  // these nine cases is looked at once per input. Most values are empty: a
  // short line of a segment with many fields.
  std::array<bool, kEmptyCases> emptyViewed{};
  // The values of a record as its views give them, before its field objects
  // are made.
  static std::vector<std::string_view> views;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    TIDocRecord& record = doc.Records(r);
    if (named.Insert(&record.Name()) && !defines(record.Name()))
      fuzz::Fail("record named after no definition: " + record.Name());
    const int32_t n = record.Count();
    const bool objects = r % 7 == 0;
    if (objects) views.assign(static_cast<size_t>(n), std::string_view());
    // A field that starts past the last byte of the record's text starts
    // past its last character too, and reads as blanks: its value is empty.
    // The first such field of a record is read to check that; reading the
    // others would only repeat it.
    const size_t textBytes = record.SourceText().size();
    bool pastRead = false;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t offset = record.FieldOffset(i);
      const bool past = (offset > 1 ? static_cast<size_t>(offset - 1) : 0) >= textBytes;
      if (past && pastRead) continue;
      const std::string_view value = record.FieldValue(i);
      if (past) {
        pastRead = true;
        if (!value.empty()) fuzz::Fail("a value past the end of the record's text in field " + record.FieldName(i));
      }
      const int32_t length = record.FieldLength(i);
      if (value.size() > static_cast<size_t>(length > 0 ? length : 0) && !multiByte)
        fuzz::Fail("value longer than its field " + record.FieldName(i));
      if (!value.empty() && IsBlankOrControl(static_cast<unsigned char>(value.back())))
        fuzz::Fail("value keeps trailing blanks in field " + record.FieldName(i));
      if (objects) views[static_cast<size_t>(i)] = value;
    }
    // Field objects for a few records: they are cut from the text by another
    // walk than the views, and must agree with them; their typed views agree
    // with the check of a value's kind, and fail only with the model's error.
    if (!objects) continue;
    for (int32_t i = 0; i < n; ++i) {
      const TIDocField& field = record.Fields(i);
      if (field.Value() != views[static_cast<size_t>(i)])
        fuzz::Fail("field object and view differ in " + field.Name());
      if (field.Value().empty()) {
        const auto fill = static_cast<size_t>(std::clamp(field.Length(), 0, kEmptyCases - 1));
        if (emptyViewed[fill]) continue;
        emptyViewed[fill] = true;
      }
      (void)field.AsDate();
      (void)field.AsTime();
      if (fieldtext::IsValid(fkDecimal, field.Value())) {
        try {
          (void)field.AsFloat();
          (void)field.AsInteger();
        } catch (const EVarnelError& e) {
          fuzz::Fail(std::string("a valid number refused: ") + e.what());
        }
      } else if (!refusedOnce) {
        refusedOnce = true;
        bool refused = false;
        try {
          (void)field.AsInteger();
        } catch (const EVarnelError&) {
          refused = true;
        }
        if (!refused) fuzz::Fail("no number read as one in field " + field.Name());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemoryFile file;
  FuzzedDataProvider input(data, size);
  const bool autoDefine = input.ConsumeBool();
  const bool fixtureSet = input.ConsumeBool();
  const int delimiterChoice = input.ConsumeIntegralInRange(0, 2);
  const uint32_t internal = input.PickValueInArray(fuzz::kCodePages);
  const uint32_t external = input.PickValueInArray(fuzz::kCodePages);
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  static fuzz::TDefinitionSets sets;
  TIDoc* const set = &sets.Get(fixtureSet, autoDefine);
  set->CodePage().Internal = internal;
  set->CodePage().External = external;
  static const char* const kDelimiters[] = {"\r\n", "\n", ""};
  set->SetDelimiter(kDelimiters[delimiterChoice]);
  int64_t reported = 0;
  int64_t announced = -2;
  set->SetOnReadProgress([&](int64_t step, int64_t total) {
    if (step == -1) {
      announced = total;
    } else {
      reported += step;
    }
  });
  // The set outlives this input; its progress handler must not.
  struct TForget {
    TIDoc* set;
    ~TForget() { set->SetOnReadProgress(nullptr); }
  } forget{set};

  const std::string& path = file.Write(bytes);
  std::unique_ptr<TIDoc> doc;
  try {
    doc = set->ReadIDocFile(path);
  } catch (const EVarnelError& e) {
    // Only a segment without definition may end a read, and only without AutoDefine.
    if (autoDefine) fuzz::Fail(std::string("read failed with AutoDefine: ") + e.what());
    return 0;
  }
  if (announced != static_cast<int64_t>(bytes.size())) fuzz::Fail("progress announced a size other than the file's");
  if (reported < 0) fuzz::Fail("progress went backwards overall");
  CheckDocument(*doc, static_cast<int64_t>(bytes.size()),
                [&](const std::string& name) { return sets.Defines(fixtureSet, autoDefine, name); });
  return 0;
}

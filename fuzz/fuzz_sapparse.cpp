// Any bytes as a structure file (.par), parsed into an empty set or after the
// built-in control record (so that field lines before any start line have a
// definition to go to). Whatever the parser kept must be a usable set: field
// offsets consecutive from 1, and IDoc files read against it. The option comes
// from the input's last byte, so a real structure file is a seed as it stands.
#include <fuzzer/FuzzedDataProvider.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fuzzsupport.h"

using namespace varnel;

namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(VARNEL_TEST_DATA_DIR) + "/cli/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void CheckSet(TIDoc& set) {
  for (int32_t r = 0; r < set.Count(); ++r) {
    const TIDocRecord& def = set.Records(r);
    int64_t offset = 1;
    for (int32_t i = 0; i < def.Count(); ++i) {
      if (def.FieldOffset(i) != offset)
        fuzz::Fail("field " + def.FieldName(i) + " of " + def.Name() + " at offset " +
                   std::to_string(def.FieldOffset(i)) + ", expected " + std::to_string(offset));
      if (def.FieldLength(i) < 0) fuzz::Fail("negative length of field " + def.FieldName(i));
      offset += def.FieldLength(i);
    }
    if (def.TotalLength() != offset - 1) fuzz::Fail("TotalLength of " + def.Name() + " is not the sum of its fields");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemoryFile parFile;
  static fuzz::TMemoryFile idocFile;
  static const std::string kDelimited = Fixture("small.idoc") + Fixture("convert_crlf.idoc");
  static const std::string kFixedLength = Fixture("convert_none.idoc");

  FuzzedDataProvider input(data, size);
  const bool afterControlRecord = input.ConsumeBool();
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  if (afterControlRecord) AddBuiltInControlRecord(*set);
  try {
    TSapParse().ParseFile(parFile.Write(bytes), *set);
  } catch (const EVarnelError& e) {
    if (std::string_view(e.what()).substr(0, 14) != "Parsing Error.") fuzz::Fail(std::string("odd error: ") + e.what());
  }
  CheckSet(*set);

  // The window adds the built-in control record when no file defined one.
  if (set->IndexOfName(ControlRecordName) < 0) AddBuiltInControlRecord(*set);
  for (const std::string* idoc : {&kDelimited, &kFixedLength}) {
    try {
      std::unique_ptr<TIDoc> doc = set->ReadIDocFile(idocFile.Write(*idoc));
      for (int32_t r = 0; r < doc->Count(); ++r) {
        const TIDocRecord& record = doc->Records(r);
        for (int32_t i = 0; i < record.Count(); ++i) (void)record.FieldValue(i);
      }
    } catch (const EVarnelError& e) {
      // With AutoDefine every name gets a definition, so nothing may fail.
      fuzz::Fail(std::string("read failed: ") + e.what());
    }
  }
  return 0;
}

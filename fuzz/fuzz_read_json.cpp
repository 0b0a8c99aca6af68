// Any bytes as the JSON of dump. The reader either throws its error or gives
// documents whose every record the writer turns into bytes.
#include <string>

#include "fuzzsupport.h"
#include "idocformats.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::unique_ptr<TIDoc>> docs;
  try {
    docs = ReadIDocJsonText(text, "fuzz.json");
  } catch (const EVarnelError&) {
    return 0;
  }
  for (const auto& doc : docs) {
    TRecordBytes writer(doc->CodePage().Internal, doc->CodePage().External);
    std::string bytes;
    for (int32_t r = 0; r < doc->Count(); ++r) {
      bytes.clear();
      writer.Append(doc->Records(r), bytes);
      const TIDocRecord& record = doc->Records(r);
      // An unedited record is written as the bytes it was made of.
      std::vector<int32_t> changed;
      if (record.ChangedFields(changed) && changed.empty() &&
          bytes != std::string(record.RawText()) + std::string(static_cast<size_t>(record.RawPadding()), ' '))
        fuzz::Fail("record " + std::to_string(r + 1) + " is not written as made");
    }
  }
  return 0;
}

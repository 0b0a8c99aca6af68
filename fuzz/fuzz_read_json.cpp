// Any bytes as the JSON of dump. The reader either throws its error or gives
// documents, each of which writes as a flat file.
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
    fuzz::TMemoryFile out;
    if (!doc->WriteIDocFile(out.Path())) fuzz::Fail("a document read from JSON could not be written");
    for (int32_t r = 0; r < doc->Count(); ++r) (void)doc->Records(r).FieldValue(0);
  }
  return 0;
}

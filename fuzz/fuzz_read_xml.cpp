// Any bytes as IDoc-XML of ORDERS01 (examples/ORDERS01.par). The reader either
// throws its error or gives a document; a document of a known type goes out
// as IDoc-XML and reads back to the same record bytes.
#include <string>

#include "definitionset.h"
#include "fuzzsupport.h"
#include "idocformats.h"
#include "inifile.h"

using namespace varnel;

namespace {

struct TLoaded {
  std::unique_ptr<TIDoc> Set;
  TIDocTypes Types;
  TLoaded() {
    const std::string par = std::string(VARNEL_EXAMPLES_DIR) + "/ORDERS01.par";
    const platform::TIniFile ini("/nonexistent/varnel-fuzz.ini");
    BuildDefinitionSet(Set, ini, {par}, {});
    Types.ParseFile(par);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLoaded loaded;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TIDoc> doc;
  TXmlReadInfo info;
  try {
    doc = ReadIDocXmlText(*loaded.Set, loaded.Types, text, "fuzz.xml", &info);
  } catch (const EVarnelError&) {
    return 0;
  }
  if (!WhyNotFlat(info).empty()) return 0;
  std::string xml;
  try {
    WriteIDocXml(*doc, loaded.Types, [&xml](std::string_view bytes) {
      xml.append(bytes);
      return true;
    });
  } catch (const EVarnelError& e) {
    // A document without control record or of several types has no XML form.
    const std::string what = e.what();
    if (what.find("holds no IDoc") != std::string::npos || what.find("of one type") != std::string::npos) return 0;
    fuzz::Fail(std::string("read but not written: ") + e.what());
  }
  std::unique_ptr<TIDoc> again;
  try {
    again = ReadIDocXmlText(*loaded.Set, loaded.Types, xml, "again.xml");
  } catch (const EVarnelError& e) {
    fuzz::Fail(std::string("written XML does not read: ") + e.what());
  }
  if (again->Count() != doc->Count()) fuzz::Fail("record count changed through XML");
  for (int32_t r = 0; r < doc->Count(); ++r) {
    const TIDocRecord& a = doc->Records(r);
    const TIDocRecord& b = again->Records(r);
    std::vector<int32_t> changed;
    if (!a.ChangedFields(changed) || !changed.empty()) continue;  // set as an edit: bytes differ by design
    if (a.RawText() != b.RawText() || a.RawPadding() != b.RawPadding())
      fuzz::Fail("record " + std::to_string(r + 1) + " changed through XML");
  }
  return 0;
}

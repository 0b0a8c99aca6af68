// IDoc-XML reading where the build has no XML parser (expat): every read is
// refused with a message that says so; writing IDoc-XML needs no parser.
#include "idocformats.h"

namespace varnel {

namespace {

[[noreturn]] void NoParser(const std::string& name) {
  throw EVarnelError(name + ": this build of Varnel reads no IDoc-XML: it was made without the expat XML parser");
}

}  // namespace

std::unique_ptr<TIDoc> ReadIDocXml(TIDoc& /*set*/, const TIDocTypes& /*types*/, const std::string& fileName,
                                   TXmlReadInfo* /*info*/) {
  NoParser(fileName);
}

std::unique_ptr<TIDoc> ReadIDocXmlText(TIDoc& /*set*/, const TIDocTypes& /*types*/, std::string_view /*text*/,
                                       const std::string& name, TXmlReadInfo* /*info*/) {
  NoParser(name);
}

}  // namespace varnel

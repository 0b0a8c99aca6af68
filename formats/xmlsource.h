#pragma once
// Finding the places of IDoc-XML values in a file's bytes. Internal to formats/.
#include <string_view>

#include "idocformats.h"

namespace varnel::formats_detail {

// `map.Places` come with Offset holding the number of the value's element
// (start tags counted from 0 in document order) or -1; this puts the element's
// text span in its place, and the file's size, hash and encoding in the map.
// The bytes must be the well-formed XML the reader read.
void PlaceXmlElements(std::string_view bytes, TXmlSourceMap& map);

}  // namespace varnel::formats_detail

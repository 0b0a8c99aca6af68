// SAP names (segment types, fields, IDoc types with namespaces) as XML element
// names and back.
#include "idocformats.h"

namespace varnel {

namespace {

bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// E.g. '#' (0x23) becomes "_--23".
void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "_--";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

// '/' becomes "_-", so "/ABC/ORDERS" becomes "_-ABC_-ORDERS". A first character that is not a
// letter or '_', or a later one outside letters, digits, '_', '-' and '.', becomes "_--" and two
// hex digits, e.g. "1A" becomes "_--31A".
std::string XmlNameOf(std::string_view sapName) {
  std::string out;
  out.reserve(sapName.size() + 8);
  for (size_t i = 0; i < sapName.size(); ++i) {
    const auto c = static_cast<unsigned char>(sapName[i]);
    const bool first = out.empty();
    if (c == '/') {
      out += "_-";
    } else if (c == '-' && out.size() >= 2 && out.ends_with("_-")) {
      // "_-" and "-" would read back as the start of an escape.
      AppendEscape(out, c);
    } else if (c == '_' && i + 1 < sapName.size() && (sapName[i + 1] == '-' || sapName[i + 1] == '/')) {
      // A '_' right before '-' would read back as part of the "_-" of a '/' ("A_-B" would return
      // as "A/B"), so it is written as "_--5F".
      AppendEscape(out, c);
    } else if (first ? IsNameStart(c) : IsNameChar(c)) {
      out += static_cast<char>(c);
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

// "_-" followed by '-' and two hex digits gives that byte back; "_-" otherwise gives '/'; every
// other character is copied. E.g. "_-ABC_-ORDERS" gives "/ABC/ORDERS" and "_--31A" gives "1A".
std::string SapNameOf(std::string_view xmlName) {
  std::string out;
  out.reserve(xmlName.size());
  for (size_t i = 0; i < xmlName.size();) {
    if (xmlName.compare(i, 2, "_-") == 0) {
      if (i + 4 < xmlName.size() && xmlName[i + 2] == '-' && HexValue(xmlName[i + 3]) >= 0 &&
          HexValue(xmlName[i + 4]) >= 0) {
        out += static_cast<char>(HexValue(xmlName[i + 3]) * 16 + HexValue(xmlName[i + 4]));
        i += 5;
        continue;
      }
      out += '/';
      i += 2;
      continue;
    }
    out += xmlName[i++];
  }
  return out;
}

}  // namespace varnel

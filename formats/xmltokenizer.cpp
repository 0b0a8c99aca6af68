// The tokenizer works on one buffer of decoded bytes: each piece fed is
// checked as characters of its encoding and appended, each complete part is
// handed on and consumed, and the consumed bytes are dropped before the next
// piece. Markup cut by the end of a piece is read again from its start once
// more bytes are there; text and CDATA go out in pieces instead, so a long
// value costs no more memory than a short one.
#include "xmltokenizer.h"

#include <algorithm>
#include <cstring>

#include "varnelerror.h"

namespace varnel::formats_detail {

namespace {

// DecideEncoding waits for the "?>" of a declaration only while fewer than this many bytes have
// come; past that, it reports the declaration as having no end.
constexpr size_t kMaxDeclaration = 1024;  // bytes before the end of an XML declaration
// Text that holds an '&' whose ';' is more than this many bytes away is refused instead of being
// buffered until a ';' arrives.
constexpr size_t kMaxReference = 64;      // "&#x0000000041;" and the like

// The four white space characters of XML; other Unicode spaces are not white space here.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Hex(unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// Tab, LF and CR are the only characters below 0x20 allowed; the surrogates D800..DFFF and FFFE,
// FFFF fall outside every range.
bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// ASCII is tested directly, the rest by ranges; ':' may start a name, so a prefixed name like
// "a:b" is read as one name.
bool IsNameStart(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) {
  if (c < 0x80) return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  return IsNameStart(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The character at p of valid UTF-8 and its length.
uint32_t DecodeAt(const char* p, size_t& length) {
  // Called only on bytes ValidUtf8 has passed, so the lead byte alone gives the length and no
  // continuation byte is checked.
  const auto b = static_cast<unsigned char>(p[0]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4.
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  uint32_t c = b & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
  return c;
}

// Example: 0xE9 (below 0x800) becomes C3 A9; 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How many bytes from the start of `in` are whole XML characters in UTF-8.
// Stops at the first byte that is none (what then says why) or at a
// character cut by the end of `in` (what stays empty).
size_t ValidUtf8(std::string_view in, std::string& what) {
  // The result counts only whole characters, so a caller can append [0, result) and keep the rest.
  // With what set, the byte at the result is bad; with what empty, it starts a character the input
  // cut off.
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    // Plain text goes eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      // Eight bytes pass at once when all are ASCII at or above 0x20: any high bit stops the fast
      // path, and subtracting 0x20 from each byte exposes one below 0x20. Whatever stops it is
      // looked at byte by byte below.
      std::memcpy(&word, p + i, 8);
      // Every byte in 0x20..0x7F: no high bit, and no byte below 0x20.
      if ((word & 0x8080808080808080ULL) != 0 || ((word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL) != 0)
        break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD) {
        what = "the control character " + Hex(b) + " may not stand in XML";
        return i;
      }
      ++i;
      continue;
    }
    size_t length;
    // E0 needs A0..BF after it and F0 needs 90..BF, which shuts out overlong forms. ED stops at
    // 9F, keeping out surrogates, and F4 at 8F, keeping values at or below U+10FFFF. C0, C1 and
    // F5..FF start nothing.
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      what = "the byte " + Hex(b) + " is not UTF-8";
      return i;
    }
    for (size_t k = 1; k < length; ++k) {
      // A sequence cut by the end of the input returns with what empty, and Decode keeps its bytes
      // for the next piece.
      if (i + k >= n) return i;  // cut: the rest comes with the next piece
      const unsigned char c = p[i + k];
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
        what = "the bytes " + Hex(b) + " " + Hex(c) + " are not UTF-8";
        return i;
      }
    }
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF, well-formed UTF-8 but not XML characters.
    if (length == 3 && b == 0xEF && p[i + 1] == 0xBF && p[i + 2] >= 0xBE) {
      what = std::string("U+FFF") + (p[i + 2] == 0xBE ? "E" : "F") + " is not a character XML allows";
      return i;
    }
    i += length;
  }
  return i;
}

// Where the last `c` in [0, n) of data stands, or npos.
size_t LastOf(const std::string& data, size_t n, char c) {
  // Only [0, n) is searched, so a match at or after n is not found.
  return n == 0 ? std::string::npos : std::string_view(data).substr(0, n).rfind(c);
}

// Only ASCII letters are folded, enough for encoding names and "xml".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
         });
}

}  // namespace

TXmlTokenizer::TXmlTokenizer(TXmlHandler& handler, std::string sourceName)
    : handler_(handler), name_(std::move(sourceName)) {}

// Until the encoding is settled, bytes gather in head_. Afterwards the consumed bytes are dropped
// first, then the piece is decoded into buf_, and Run hands on every part that is complete.
void TXmlTokenizer::Feed(std::string_view bytes) {
  if (!decided_) {
    head_.append(bytes);
    DecideEncoding(false);
    if (!decided_) return;
  } else {
    Compact();
    Decode(bytes);
  }
  Run();
}

// carry_ still holding bytes means a UTF-8 sequence was started but never finished. The fault is
// set at the end of the decoded text, so Run reports it after handing on everything before it.
void TXmlTokenizer::Finish() {
  last_ = true;
  if (!decided_) DecideEncoding(true);
  if (!carry_.empty() && badAt_ == std::string::npos) {
    badAt_ = buf_.size();
    badWhat_ = "the file ends inside a UTF-8 character";
  }
  Run();
  // Reported at the end of the data when the input held no element, or when start tags remain
  // without end tags.
  if (!rootSeen_) Fail(End(), "no element found");
  if (!openEnds_.empty())
    Fail(End(), "the file ends inside the element " + std::string(OpenName(openEnds_.size() - 1)) + " (no end tag)");
}

// Lines are counted lazily from linePos_ up to the current token, so each byte is counted once
// however often positions are asked for.
int64_t TXmlTokenizer::Line() {
  CountLinesTo(tokenStart_);
  return line_;
}

// The column counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped.
// Without a newline before the token in buf_, the characters of that line dropped by Compact
// (columnCarry_) are added.
int64_t TXmlTokenizer::Column() {
  CountLinesTo(tokenStart_);
  const size_t newline = LastOf(buf_, tokenStart_, '\n');
  const size_t from = newline != std::string::npos ? newline + 1 : 0;
  int64_t column = newline != std::string::npos ? 1 : columnCarry_ + 1;
  for (size_t i = from; i < tokenStart_; ++i) column += (static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80;
  return column;
}

// --- encoding

namespace {

// The pseudo-attributes of an XML declaration, in the order they stand.
struct TDeclarationParts {
  // At most three parts, matching version, encoding and standalone.
  std::string_view Names[3];
  std::string_view Values[3];
  int Count = 0;
};

// Splits the text between "<?xml" and "?>" into its parts; what is wrong with
// it, empty when nothing is.
std::string SplitDeclaration(std::string_view text, TDeclarationParts& parts) {
  // Each part is a run of lowercase letters, '=' and a value in single or double quotes, and must
  // follow white space. The value ends at the next quote of the same kind, so it cannot hold that
  // quote. A fourth part is a fault.
  size_t at = 0;
  std::string fault;
  while (fault.empty()) {
    const size_t before = at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size()) break;
    if (at == before) fault = "white space is missing between its parts";
    const size_t nameStart = at;
    while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') ++at;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '=') {
      fault = "'" + std::string(name) + "' is not followed by '='";
      break;
    }
    ++at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size() || (text[at] != '"' && text[at] != '\'')) {
      fault = "the value of '" + std::string(name) + "' is not quoted";
      break;
    }
    const size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) {
      fault = "the value of '" + std::string(name) + "' has no closing quote";
      break;
    }
    if (parts.Count == 3) {
      fault = "it has more than version, encoding and standalone";
      break;
    }
    parts.Names[parts.Count] = name;
    parts.Values[parts.Count++] = text.substr(at + 1, end - at - 1);
    at = end + 1;
  }
  return fault;
}

// "1." and at least one digit: "1.0" and "1.10" pass, "1." and "1.0a" do not.
bool IsVersionOne(std::string_view version) {
  return version.size() > 2 && version.starts_with("1.") &&
         std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Waits for enough bytes to decide, and refuses UTF-16 and UTF-32 by their byte-order marks or a
// NUL beside the first '<'. It then reads an optional XML declaration and decodes the bytes
// gathered so far, skipping a UTF-8 byte-order mark.
void TXmlTokenizer::DecideEncoding(bool last) {
  const std::string_view head = head_;
  const auto starts = [&head](std::string_view prefix) { return head.substr(0, prefix.size()) == prefix; };
  // Wait for enough bytes to tell: a byte-order mark, "<?xml " and its "?>".
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  static constexpr std::string_view kOpen = "<?xml";
  // Six bytes without a byte-order mark, nine with one: enough for "<?xml" and the white space
  // after it.
  if (!last && head.size() < (starts(kBom) ? kBom.size() : 0) + kOpen.size() + 1) return;
  if (starts("\xFE\xFF") || starts("\xFF\xFE") || starts(std::string_view("\0<", 2)) ||
      starts(std::string_view("<\0", 2)))
    Refuse(0, "the file is UTF-16 or UTF-32; IDoc-XML is read in UTF-8 (save the file as UTF-8)");
  const size_t bom = starts(kBom) ? kBom.size() : 0;
  const std::string_view rest = head.substr(bom);
  size_t declarationEnd = 0;
  // Without "<?xml" and white space at the start there is no declaration, and encoding_ is left as
  // it was.
  if (rest.starts_with(kOpen) && rest.size() > kOpen.size() && IsSpace(rest[kOpen.size()])) {
    const size_t close = rest.find("?>");
    if (close == std::string_view::npos) {
      if (!last && rest.size() < kMaxDeclaration) return;
      // Reported with the position of the declaration's start.
      decided_ = true;
      buf_.clear();
      Fail(0, "the XML declaration has no end (?>)");
    }
    declarationEnd = close + 2;
    const std::string fault = TakeDeclaration(rest.substr(kOpen.size(), close - kOpen.size()), bom);
    if (!fault.empty()) {
      decided_ = true;
      buf_.clear();
      Fail(0, "the XML declaration is wrong: " + fault);
    }
  }
  decided_ = true;
  // head_ is moved out so its bytes go through Decode once and head_ no longer holds them.
  const std::string bytes = std::move(head_);
  head_.clear();
  Decode(std::string_view(bytes).substr(bom));
  // Parsing begins after the declaration. If Decode stopped at a bad byte inside it, the start is
  // clamped to End() so it does not lie beyond the data.
  pos_ = tokenStart_ = std::min(declarationEnd, End());
}

// version="1.x" [encoding="..."] [standalone="yes|no"], in that order.
std::string TXmlTokenizer::TakeDeclaration(std::string_view text, size_t bom) {
  // The version must come first; encoding and standalone may follow, each at most once and only in
  // that order. So "standalone" before "encoding" leaves "encoding" with no place.
  TDeclarationParts parts;
  std::string fault = SplitDeclaration(text, parts);
  int next = 0;
  if (fault.empty()) {
    if (parts.Count == 0 || parts.Names[0] != "version") {
      fault = "it does not start with the version";
    } else if (!IsVersionOne(parts.Values[0])) {
      fault = "the version " + std::string(parts.Values[0]) + " is not 1.x";
    } else {
      next = 1;
    }
  }
  if (fault.empty() && next < parts.Count && parts.Names[next] == "encoding") TakeEncoding(parts.Values[next++], bom);
  if (fault.empty() && next < parts.Count && parts.Names[next] == "standalone") {
    if (parts.Values[next] != "yes" && parts.Values[next] != "no") fault = "standalone is neither yes nor no";
    ++next;
  }
  if (fault.empty() && next < parts.Count) fault = "'" + std::string(parts.Names[next]) + "' has no place in it";
  return fault;
}

// Names are compared without regard to case, so "utf-8" is read as UTF-8. Any other encoding, or a
// byte-order mark with a declaration other than UTF-8, is refused.
void TXmlTokenizer::TakeEncoding(std::string_view encoding, size_t bom) {
  encodingName_ = std::string(encoding);
  if (EqualsNoCase(encoding, "UTF-8")) {
    encoding_ = TEncoding::Utf8;
  } else if (EqualsNoCase(encoding, "US-ASCII")) {
    encoding_ = TEncoding::Ascii;
  } else if (EqualsNoCase(encoding, "ISO-8859-1")) {
    encoding_ = TEncoding::Latin1;
  } else {
    Refuse(bom, "the encoding " + encodingName_ +
                    " is not read; IDoc-XML is read in UTF-8, US-ASCII or ISO-8859-1 (save the file as UTF-8)");
  }
  if (bom != 0 && encoding_ != TEncoding::Utf8)
    Refuse(bom, "the file starts with a UTF-8 byte-order mark but declares the encoding " + encodingName_);
}

// Every encoding ends up in buf_ as UTF-8 XML characters. The first fault only records badAt_ and
// badWhat_; everything before it stays usable, and later pieces are ignored.
void TXmlTokenizer::Decode(std::string_view bytes) {
  if (badAt_ != std::string::npos) return;
  // ISO-8859-1 bytes are code points: 0xE9 becomes C3 A9, two bytes in the buffer. Control bytes
  // other than tab, LF and CR stop decoding.
  if (encoding_ == TEncoding::Latin1) {
    buf_.reserve(buf_.size() + bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD) {
        badAt_ = buf_.size();
        badWhat_ = "the control character " + Hex(b) + " may not stand in XML";
        return;
      }
      AppendUtf8(buf_, b);
    }
    return;
  }
  // US-ASCII is checked as UTF-8 and then cut at the first byte of 0x80 or more. Clearing what
  // there lets the message name the declared encoding instead of a UTF-8 fault.
  if (encoding_ == TEncoding::Ascii) {
    std::string what;
    size_t valid = ValidUtf8(bytes, what);
    for (size_t i = 0; i < valid; ++i)
      if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
        valid = i;
        what.clear();
        break;
      }
    buf_.append(bytes.substr(0, valid));
    if (valid < bytes.size()) {
      badAt_ = buf_.size();
      badWhat_ = !what.empty() ? what
                               : "the byte " + Hex(static_cast<unsigned char>(bytes[valid])) +
                                     " is not US-ASCII, the encoding the XML declaration names";
    }
    return;
  }
  // A character cut by the end of the last piece is completed first.
  while (!carry_.empty() && !bytes.empty()) {
    carry_ += bytes.front();
    bytes.remove_prefix(1);
    std::string what;
    const size_t valid = ValidUtf8(carry_, what);
    if (valid == carry_.size()) {
      buf_.append(carry_);
      carry_.clear();
    } else if (!what.empty()) {
      badAt_ = buf_.size();
      badWhat_ = what;
      return;
    }
  }
  if (!carry_.empty()) return;
  std::string what;
  const size_t valid = ValidUtf8(bytes, what);
  buf_.append(bytes.substr(0, valid));
  if (!what.empty()) {
    badAt_ = buf_.size();
    badWhat_ = what;
  } else {
    // With no fault, the bytes after the valid ones are the start of a cut character and wait in
    // carry_.
    carry_.assign(bytes.substr(valid));
  }
}

// --- position and faults

bool TXmlTokenizer::Compact() {
  // Before the consumed bytes are erased, lines are counted up to pos_ and columnCarry_ gathers
  // the characters of the current line among them, so Line and Column stay right. Every offset
  // into buf_ is moved back by pos_.
  if (pos_ == 0) return false;
  CountLinesTo(pos_);
  const size_t newline = LastOf(buf_, pos_, '\n');
  const size_t from = newline != std::string::npos ? newline + 1 : 0;
  if (newline != std::string::npos) columnCarry_ = 0;
  for (size_t i = from; i < pos_; ++i) columnCarry_ += (static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80;
  buf_.erase(0, pos_);
  linePos_ -= pos_;
  if (badAt_ != std::string::npos) badAt_ -= pos_;
  scanFrom_ = scanFrom_ > pos_ ? scanFrom_ - pos_ : 0;
  pos_ = tokenStart_ = 0;
  return true;
}

void TXmlTokenizer::CountLinesTo(size_t pos) {
  // linePos_ only moves forward, so a position before it counts nothing.
  if (pos <= linePos_) return;
  line_ += std::count(buf_.begin() + static_cast<std::ptrdiff_t>(linePos_),
                      buf_.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
  linePos_ = pos;
}

std::string TXmlTokenizer::Where(size_t at) {
  // tokenStart_ moves to `at`, clamped to the data and never backwards, so Line and Column name
  // the place of the fault.
  tokenStart_ = std::max(tokenStart_, std::min(at, buf_.size()));
  return name_ + ", line " + std::to_string(Line()) + ", column " + std::to_string(Column());
}

void TXmlTokenizer::Fail(size_t at, const std::string& what) {
  throw EVarnelError(Where(at) + ": not well-formed XML: " + what);
}

void TXmlTokenizer::Refuse(size_t at, const std::string& what) {
  // Unlike Fail, the message does not call the XML ill-formed. Before the encoding is settled the
  // gathered bytes are still in head_, so buf_ is emptied and the position set to 0.
  if (!decided_) {
    decided_ = true;
    buf_.clear();
    at = 0;
  }
  throw EVarnelError(Where(at) + ": " + what);
}

std::string_view TXmlTokenizer::OpenName(size_t i) const {
  // openNames_ holds the open element names end to end, and openEnds_ the end of each. After
  // <A><BC>, openNames_ is "ABC", openEnds_ is {1, 3}, and OpenName(1) is "BC".
  const size_t from = i == 0 ? 0 : openEnds_[i - 1];
  return std::string_view(openNames_).substr(from, openEnds_[i] - from);
}

// --- parts

void TXmlTokenizer::Run() {
  // Each part function returns false when the part runs past the data. pos_ then still points at
  // the part's start, and the part is read again from there once more bytes arrive.
  for (;;) {
    tokenStart_ = pos_;
    if (pos_ >= End()) {
      // Once the decoded data is used up, a recorded decoding fault is reported; otherwise Run
      // waits for the next piece.
      if (badAt_ != std::string::npos) Fail(badAt_, badWhat_);
      return;
    }
    bool done;
    if (inCData_) {
      done = CData();
    } else if (buf_[pos_] == '<') {
      done = Markup();
    } else {
      done = TextRun();
    }
    if (done) continue;
    // The part runs past what is there.
    if (badAt_ != std::string::npos) Fail(badAt_, badWhat_);
    if (last_ && inCData_)
      throw EVarnelError(name_ + ", line " + std::to_string(cdataAt_.first) + ", column " +
                         std::to_string(cdataAt_.second) +
                         ": not well-formed XML: the file ends inside a CDATA section");
    if (last_) {
      const char* what = buf_.compare(pos_, 4, "<!--") == 0 ? "a comment"
                         : buf_.compare(pos_, 2, "<?") == 0 ? "a processing instruction"
                         : buf_.compare(pos_, 2, "</") == 0 ? "an end tag"
                         : buf_.compare(pos_, 2, "<!") == 0 ? "markup"
                                                            : "a start tag";
      Fail(pos_, std::string("the file ends inside ") + what);
    }
    return;
  }
}

size_t TXmlTokenizer::SkipSpace(size_t at) const {
  const size_t end = End();
  while (at < end && IsSpace(buf_[at])) ++at;
  return at;
}

// The end of the name at `at`; needMore when the data ends inside it.
size_t TXmlTokenizer::ParseName(size_t at, bool& needMore) {
  // needMore is also set when the data ends right after the name, since the name may go on: "<ab"
  // at the end of a piece waits. A character cut by the end does the same.
  const size_t end = End();
  size_t p = at;
  needMore = false;
  while (p < end) {
    size_t length;
    const uint32_t c = DecodeAt(buf_.data() + p, length);
    if (p + length > end) break;
    if (!(p == at ? IsNameStart(c) : IsNameChar(c))) {
      if (p == at) {
        // A missing name and a bad first character get their own messages; a bad later character
        // just ends the name and is judged by the caller.
        if (IsSpace(buf_[p]) || c == '>' || c == '/' || c == '=') Fail(p, "a name is missing");
        std::string ch;
        AppendUtf8(ch, c);
        Fail(p, "a name cannot start with '" + ch + "'");
      }
      return p;
    }
    p += length;
  }
  needMore = true;
  return p;
}

bool TXmlTokenizer::Markup() {
  const size_t end = End();
  // Two bytes are needed to tell what kind of markup follows '<'.
  if (pos_ + 1 >= end) return false;
  const char next = buf_[pos_ + 1];
  if (next == '/') return EndTag();
  if (next == '?') return ProcessingInstruction();
  if (next != '!') return StartTag();
  const std::string_view rest = std::string_view(buf_).substr(pos_, end - pos_);
  for (const std::string_view opening :
       {std::string_view("<!--"), std::string_view("<![CDATA["), std::string_view("<!DOCTYPE")}) {
    // A prefix of an opening, such as "<!-" at the end of the data, waits for more instead of
    // failing.
    if (rest.size() < opening.size() && opening.starts_with(rest)) return false;
    if (!rest.starts_with(opening)) continue;
    if (opening == "<!--") return Comment();
    if (opening == "<!DOCTYPE")
      Refuse(pos_,
             "a document type declaration (DOCTYPE) is not accepted in IDoc-XML; its entities and external "
             "references are never loaded");
    if (openEnds_.empty()) Fail(pos_, "a CDATA section outside the root element");
    // The CDATA start is kept so that a file ending inside the section can name where it began.
    cdataAt_ = {Line(), Column()};
    pos_ += opening.size();
    inCData_ = true;
    return true;
  }
  Fail(pos_, "'<!' begins no comment or CDATA section");
}

// Nothing reaches the handler until the whole tag has been read. A tag cut by the end of the data
// can therefore be read again from pos_ with no effect; raw_ and values_ are cleared for that.
bool TXmlTokenizer::StartTag() {
  const size_t end = End();
  bool needMore;
  const size_t nameEnd = ParseName(pos_ + 1, needMore);
  if (needMore) return false;
  const std::string_view name = std::string_view(buf_).substr(pos_ + 1, nameEnd - pos_ - 1);
  if (openEnds_.empty() && rootClosed_) Fail(pos_, "a second root element " + std::string(name));
  raw_.clear();
  values_.clear();
  size_t p = nameEnd;
  bool empty = false;
  for (;;) {
    const size_t q = SkipSpace(p);
    if (q >= end) return false;
    if (buf_[q] == '>') {
      p = q + 1;
      break;
    }
    if (buf_[q] == '/') {
      if (q + 1 >= end) return false;
      if (buf_[q + 1] != '>') Fail(q, "'/' in a tag that is not followed by '>'");
      p = q + 2;
      empty = true;
      break;
    }
    // Attributes need white space before them: <a b="1"c="2"> fails here.
    if (q == p) Fail(q, "white space is missing before an attribute in <" + std::string(name) + ">");
    const size_t attrEnd = ParseName(q, needMore);
    if (needMore) return false;
    const std::string_view attr = std::string_view(buf_).substr(q, attrEnd - q);
    size_t r = SkipSpace(attrEnd);
    if (r >= end) return false;
    if (buf_[r] != '=') Fail(r, "the attribute " + std::string(attr) + " has no '=' and value");
    r = SkipSpace(r + 1);
    if (r >= end) return false;
    const char quote = buf_[r];
    if (quote != '"' && quote != '\'') Fail(r, "the value of the attribute " + std::string(attr) + " is not quoted");
    // No closing quote yet means the value may go on in the next piece.
    const void* close = std::memchr(buf_.data() + r + 1, quote, end - r - 1);
    if (close == nullptr) return false;
    const size_t valueStart = r + 1;
    const size_t valueEnd = static_cast<size_t>(static_cast<const char*>(close) - buf_.data());
    const std::string_view value = std::string_view(buf_).substr(valueStart, valueEnd - valueStart);
    for (const TRawAttribute& other : raw_)
      if (std::string_view(buf_).substr(other.name, other.nameLength) == attr)
        Fail(q, "the attribute " + std::string(attr) + " appears twice in <" + std::string(name) + ">");
    if (const size_t lt = value.find('<'); lt != std::string_view::npos)
      Fail(valueStart + lt, "'<' in the value of the attribute " + std::string(attr));
    // Attributes are kept as offsets into buf_ or values_, not views, because appending to values_
    // may move its bytes. DeliverStartTag builds the views once all values are in.
    TRawAttribute a{q, attr.size(), false, valueStart, value.size()};
    // Values without '&', tab, LF or CR are handed on straight from buf_.
    if (value.find_first_of("&\t\n\r") != std::string_view::npos) NormalizeValue(value, valueStart, a);
    raw_.push_back(a);
    p = valueEnd + 1;
  }
  DeliverStartTag(name, empty);
  pos_ = p;
  return true;
}

// An attribute value with references replaced and white space made blanks,
// stored in values_.
void TXmlTokenizer::NormalizeValue(std::string_view value, size_t valueStart, TRawAttribute& a) {
  // Each literal tab, LF or CR becomes a blank, and CR LF becomes one blank. A reference's
  // character is appended as it is, so value="a&#10;b" keeps its LF while a literal line end there
  // would become a blank.
  a.stored = true;
  a.value = values_.size();
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '&') {
      const size_t semicolon = value.find(';', i);
      if (semicolon == std::string_view::npos)
        Fail(valueStart + i, "'&' that begins no reference (write &amp; for the character)");
      AppendReference(values_, value.substr(i + 1, semicolon - i - 1), valueStart + i);
      i = semicolon;
    } else if (c == '\r') {
      values_ += ' ';
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      values_ += IsSpace(c) ? ' ' : c;
    }
  }
  a.valueLength = values_.size() - a.value;
}

// Hands the element and its attributes on; an empty element is closed at once.
void TXmlTokenizer::DeliverStartTag(std::string_view name, bool empty) {
  // rootSeen_ turns true with the first element, which lets Finish and TextRun tell before the
  // root from after it.
  attributes_.clear();
  for (const TRawAttribute& a : raw_)
    attributes_.push_back({std::string_view(buf_).substr(a.name, a.nameLength),
                           a.stored ? std::string_view(values_).substr(a.value, a.valueLength)
                                    : std::string_view(buf_).substr(a.value, a.valueLength)});
  rootSeen_ = true;
  openNames_.append(name);
  openEnds_.push_back(openNames_.size());
  handler_.StartElement(name, attributes_);
  // An empty-element tag gives both events at once. Emptying the stack marks the root as closed,
  // so any later start tag is a second root.
  if (empty) {
    handler_.EndElement(name);
    openEnds_.pop_back();
    openNames_.resize(openEnds_.empty() ? 0 : openEnds_.back());
    rootClosed_ = openEnds_.empty();
  }
}

// White space may stand between the name and '>', nothing else; the name must equal the innermost
// open element.
bool TXmlTokenizer::EndTag() {
  const size_t end = End();
  bool needMore;
  const size_t nameEnd = ParseName(pos_ + 2, needMore);
  if (needMore) return false;
  const size_t close = SkipSpace(nameEnd);
  if (close >= end) return false;
  const std::string_view name = std::string_view(buf_).substr(pos_ + 2, nameEnd - pos_ - 2);
  if (buf_[close] != '>') Fail(close, "the end tag </" + std::string(name) + "> has more than its name");
  if (openEnds_.empty()) Fail(pos_, "the end tag </" + std::string(name) + "> closes no element");
  const std::string_view open = OpenName(openEnds_.size() - 1);
  if (name != open)
    Fail(pos_, "the end tag </" + std::string(name) + "> does not match the start tag <" + std::string(open) + ">");
  handler_.EndElement(name);
  openEnds_.pop_back();
  openNames_.resize(openEnds_.empty() ? 0 : openEnds_.back());
  rootClosed_ = openEnds_.empty();
  pos_ = close + 1;
  return true;
}

bool TXmlTokenizer::Comment() {
  // scanFrom_ lets a long comment cut over many pieces be searched only in the new bytes. It is
  // set two bytes short of the end so a "-->" split across pieces is still found.
  const size_t from = std::max(pos_ + 4, scanFrom_);
  const size_t close = buf_.find("-->", from);
  if (close == std::string::npos || close + 3 > End()) {
    scanFrom_ = End() >= 2 ? std::max(pos_ + 4, End() - 2) : pos_ + 4;
    return false;
  }
  const size_t dashes = buf_.find("--", pos_ + 4);
  // "--" may not stand in a comment before its end. "<!---->" passes because the only "--" found
  // from pos_ + 4 is the one of "-->".
  if (dashes < close) Fail(dashes, "'--' inside a comment");
  if (close > pos_ + 4 && buf_[close - 1] == '-') Fail(close - 1, "a comment ends with '--->'");
  pos_ = close + 3;
  scanFrom_ = 0;
  return true;
}

bool TXmlTokenizer::ProcessingInstruction() {
  bool needMore;
  const size_t nameEnd = ParseName(pos_ + 2, needMore);
  if (needMore) return false;
  const std::string_view target = std::string_view(buf_).substr(pos_ + 2, nameEnd - pos_ - 2);
  // A target "xml" in any case is refused here; a real declaration is taken by DecideEncoding
  // before Run starts.
  if (EqualsNoCase(target, "xml")) Fail(pos_, "an XML declaration stands only at the very start of the file");
  if (nameEnd >= End()) return false;
  if (!IsSpace(buf_[nameEnd]) && buf_[nameEnd] != '?')
    Fail(nameEnd, "the processing instruction's target " + std::string(target) + " runs into other characters");
  const size_t close = buf_.find("?>", std::max(nameEnd, scanFrom_));
  if (close == std::string::npos || close + 2 > End()) {
    // One byte is kept back so that a '?' at the end of the data is searched again together with
    // the '>' that may follow it.
    scanFrom_ = std::max(nameEnd, End() - 1);
    return false;
  }
  pos_ = close + 2;
  scanFrom_ = 0;
  return true;
}

// Where text from `from` may be cut when the data ends at `end`: short of
// what could join the next piece (a "]]" of "]]>", a CR of CR LF, the rest of
// a character).
size_t TXmlTokenizer::SafeCut(size_t from, size_t end) const {
  // Two bytes are kept back for a possible "]]" of "]]>". Then the cut moves back off UTF-8
  // continuation bytes and before a trailing CR. Example: from 0, end 10 gives 8; if byte 8 is a
  // continuation byte the cut moves to its lead byte, and if the byte before the cut is CR it
  // moves back one more. Two bytes or fewer give from, i.e. nothing.
  size_t cut = end - from > 2 ? end - 2 : from;
  while (cut > from && (static_cast<unsigned char>(buf_[cut]) & 0xC0) == 0x80) --cut;
  if (cut > from && buf_[cut - 1] == '\r') --cut;
  return cut;
}

bool TXmlTokenizer::TextRun() {
  const size_t end = End();
  const char* data = buf_.data();
  const void* lt = std::memchr(data + pos_, '<', end - pos_);
  const size_t stop = lt ? static_cast<size_t>(static_cast<const char*>(lt) - data) : end;
  // Outside the root only white space may stand; it is skipped and never handed on.
  if (openEnds_.empty()) {
    for (size_t i = pos_; i < stop; ++i)
      if (!IsSpace(buf_[i])) Fail(i, rootSeen_ ? "text after the root element" : "text before the root element");
    pos_ = stop;
    return true;
  }
  size_t to = stop;
  // Text with no '<' yet and more data to come is handed on only up to the cut SafeCut gives. An
  // '&' without a ';' before that cut holds the text back from the '&' on.
  if (lt == nullptr && !last_) {
    to = SafeCut(pos_, end);
    // A reference that has not ended yet waits for the rest.
    const size_t amp = LastOf(buf_, to, '&');
    if (amp != std::string::npos && amp >= pos_ && std::memchr(data + amp, ';', to - amp) == nullptr) {
      // If no ';' follows in all the data and more than kMaxReference bytes stand after the '&',
      // no reference can come and the file fails.
      if (std::memchr(data + amp, ';', end - amp) == nullptr && end - amp > kMaxReference)
        Fail(amp, "'&' that begins no reference (write &amp; for the character)");
      to = amp;
    }
    // Nothing can be handed on yet, so the text waits for the next piece.
    if (to == pos_) return false;
  }
  Deliver(pos_, to, true);
  pos_ = to;
  return true;
}

bool TXmlTokenizer::CData() {
  const size_t end = End();
  const size_t close = buf_.find("]]>", pos_);
  // The section ends at the first "]]>"; the text before it goes out with no reference handling.
  if (close != std::string::npos && close + 3 <= end) {
    Deliver(pos_, close, false);
    pos_ = close + 3;
    inCData_ = false;
    return true;
  }
  // After the last piece, an unclosed section returns false, and Run reports it with cdataAt_.
  if (last_) return false;
  const size_t to = SafeCut(pos_, end);
  if (to == pos_) return false;
  Deliver(pos_, to, false);
  pos_ = to;
  return true;
}

// Text [from, to) to the handler: references replaced (outside CDATA), CR LF
// and lone CR made LF. "]]>" may not stand in text; the two bytes after `to`
// are looked at too, since SafeCut leaves them for the next piece.
void TXmlTokenizer::Deliver(size_t from, size_t to, bool references) {
  // Example: text "a]]>b" with no '<' gives to = 3 from SafeCut. The look two bytes further still
  // finds "]]>" at 1, and that fails.
  if (from == to) return;
  const std::string_view text = std::string_view(buf_).substr(from, to - from);
  if (references) {
    const size_t look = std::min(to + 2, End());
    const size_t cdataEnd = std::string_view(buf_).substr(from, look - from).find("]]>");
    if (cdataEnd != std::string_view::npos && from + cdataEnd < to) Fail(from + cdataEnd, "']]>' in text");
  }
  const bool plain =
      references ? text.find_first_of("&\r") == std::string_view::npos : text.find('\r') == std::string_view::npos;
  // Text with nothing to replace goes to the handler as a view into buf_, with no copy.
  if (plain) {
    handler_.Text(text);
    return;
  }
  text_.clear();
  // Otherwise text_ collects the text with references replaced and each CR or CR LF turned into
  // one LF.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&' && references) {
      const size_t semicolon = text.find(';', i);
      if (semicolon == std::string_view::npos || semicolon - i > kMaxReference)
        Fail(from + i, "'&' that begins no reference (write &amp; for the character)");
      AppendReference(text_, text.substr(i + 1, semicolon - i - 1), from + i);
      i = semicolon;
    } else if (c == '\r') {
      text_ += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text_ += c;
    }
  }
  handler_.Text(text_);
}

// `reference` is what stands between '&' and ';'.
void TXmlTokenizer::AppendReference(std::string& out, std::string_view reference, size_t at) {
  // The five predefined entities come first; "#" starts a decimal and "#x" a hex character
  // reference (lowercase x only). The value is checked against 0x10FFFF after each digit, so long
  // runs of digits cannot wrap, and "#x0000000041" still gives 'A'. "#0" and "#xD800" fail as
  // characters XML does not allow.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, c] : kEntities)
    if (reference == name) {
      out += c;
      return;
    }
  if (!reference.starts_with('#')) {
    Fail(at, "undefined entity &" + std::string(reference).substr(0, kMaxReference) +
                 "; (IDoc-XML knows only the five predefined entities and character references)");
  }
  const bool hex = reference.size() > 1 && reference[1] == 'x';
  const std::string_view digits = reference.substr(hex ? 2 : 1);
  uint32_t value = 0;
  bool ok = !digits.empty();
  for (const char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else {
      ok = false;
      break;
    }
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) {
      ok = false;
      break;
    }
  }
  if (!ok) Fail(at, "&" + std::string(reference) + "; is not a character reference");
  if (!IsXmlChar(value)) Fail(at, "&" + std::string(reference) + "; refers to a character XML does not allow");
  AppendUtf8(out, value);
}

}  // namespace varnel::formats_detail

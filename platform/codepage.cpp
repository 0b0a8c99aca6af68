#include "codepage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace varnel::platform {

namespace {

// How a page's bytes make characters. Single-byte pages are converted through
// tables built once from the system's converter (iconv; the Windows API on
// Windows); the others go through it each time.
enum class Kind : uint8_t {
  Single,    // one byte, one character
  Multi,     // characters of one or more bytes, no shift state (DBCS, UTF-8)
  Stateful,  // shift sequences: the text must be converted as a whole (UTF-7, ISO-2022)
};

struct Page {
  CodePageInfo info;
  Kind kind;
  // Windows maps the bytes that these pages leave undefined to U+00xx; glibc
  // rejects them, so the tables fill the gaps the same way.
  bool bestFit;
};

constexpr Kind S = Kind::Single;
constexpr Kind M = Kind::Multi;

// Catalogue order; sorted by number, so that lookups can search it.
constexpr Page kPages[] = {
    {{37, "IBM EBCDIC - U.S./Canada", "IBM037"}, S, false},
    {{437, "OEM - United States", "CP437"}, S, false},
    {{500, "IBM EBCDIC - International", "IBM500"}, S, false},
    {{737, "OEM - Greek 437G", "CP737"}, S, false},
    {{775, "OEM - Baltic", "CP775"}, S, false},
    {{850, "OEM - Multilingual Latin I", "CP850"}, S, false},
    {{852, "OEM - Latin II", "CP852"}, S, false},
    {{855, "OEM - Cyrillic", "CP855"}, S, false},
    {{857, "OEM - Turkish", "CP857"}, S, false},
    {{858, "OEM - Multilingual Latin I + Euro", "CP858"}, S, false},
    {{860, "OEM - Portuguese", "CP860"}, S, false},
    {{861, "OEM - Icelandic", "CP861"}, S, false},
    {{862, "OEM - Hebrew", "CP862"}, S, false},
    {{863, "OEM - Canadian French", "CP863"}, S, false},
    {{864, "OEM - Arabic", "CP864"}, S, false},
    {{865, "OEM - Nordic", "CP865"}, S, false},
    {{866, "OEM - Russian", "CP866"}, S, false},
    {{869, "OEM - Modern Greek", "CP869"}, S, false},
    {{870, "IBM EBCDIC - Multilingual/ROECE (Latin-2)", "IBM870"}, S, false},
    {{874, "ANSI/OEM - Thai", "WINDOWS-874"}, S, true},
    {{875, "IBM EBCDIC - Modern Greek", "IBM875"}, S, false},
    {{932, "ANSI/OEM - Japanese Shift-JIS", "CP932"}, M, false},
    {{936, "ANSI/OEM - Simplified Chinese GBK", "CP936"}, M, false},
    {{949, "ANSI/OEM - Korean", "CP949"}, M, false},
    {{950, "ANSI/OEM - Traditional Chinese Big5", "CP950"}, M, false},
    {{1026, "IBM EBCDIC - Turkish (Latin-5)", "IBM1026"}, S, false},
    {{1047, "IBM EBCDIC - Latin-1/Open System", "IBM1047"}, S, false},
    {{1140, "IBM EBCDIC - U.S./Canada (037 + Euro)", "IBM1140"}, S, false},
    {{1141, "IBM EBCDIC - Germany (20273 + Euro)", "IBM1141"}, S, false},
    {{1142, "IBM EBCDIC - Denmark/Norway (20277 + Euro)", "IBM1142"}, S, false},
    {{1143, "IBM EBCDIC - Finland/Sweden (20278 + Euro)", "IBM1143"}, S, false},
    {{1144, "IBM EBCDIC - Italy (20280 + Euro)", "IBM1144"}, S, false},
    {{1145, "IBM EBCDIC - Latin America/Spain (20284 + Euro)", "IBM1145"}, S, false},
    {{1146, "IBM EBCDIC - United Kingdom (20285 + Euro)", "IBM1146"}, S, false},
    {{1147, "IBM EBCDIC - France (20297 + Euro)", "IBM1147"}, S, false},
    {{1148, "IBM EBCDIC - International (500 + Euro)", "IBM1148"}, S, false},
    {{1149, "IBM EBCDIC - Icelandic (20871 + Euro)", "IBM1149"}, S, false},
    {{1250, "ANSI - Central Europe", "CP1250"}, S, true},
    {{1251, "ANSI - Cyrillic", "CP1251"}, S, true},
    {{1252, "ANSI - Latin I", "CP1252"}, S, true},
    {{1253, "ANSI - Greek", "CP1253"}, S, true},
    {{1254, "ANSI - Turkish", "CP1254"}, S, true},
    {{1255, "ANSI - Hebrew", "CP1255"}, S, true},
    {{1256, "ANSI - Arabic", "CP1256"}, S, true},
    {{1257, "ANSI - Baltic", "CP1257"}, S, true},
    {{1258, "ANSI/OEM - Viet Nam", "CP1258"}, S, true},
    {{1361, "Korean - Johab", "JOHAB"}, M, false},
    {{10000, "MAC - Roman", "MACINTOSH"}, S, false},
    {{10007, "MAC - Cyrillic", "MAC-CYRILLIC"}, S, false},
    {{10029, "MAC - Latin II", "MAC-CENTRALEUROPE"}, S, false},
    {{10079, "MAC - Icelandic", "MAC-IS"}, S, false},
    {{20127, "US-ASCII", "ASCII"}, S, false},
    {{20273, "IBM EBCDIC - Germany", "IBM273"}, S, false},
    {{20277, "IBM EBCDIC - Denmark/Norway", "IBM277"}, S, false},
    {{20278, "IBM EBCDIC - Finland/Sweden", "IBM278"}, S, false},
    {{20280, "IBM EBCDIC - Italy", "IBM280"}, S, false},
    {{20284, "IBM EBCDIC - Latin America/Spain", "IBM284"}, S, false},
    {{20285, "IBM EBCDIC - United Kingdom", "IBM285"}, S, false},
    {{20297, "IBM EBCDIC - France", "IBM297"}, S, false},
    {{20866, "Russian - KOI8", "KOI8-R"}, S, false},
    {{20871, "IBM EBCDIC - Icelandic", "IBM871"}, S, false},
    {{20932, "JIS X 0208-1990 & 0212-1990", "EUC-JP"}, M, false},
    {{20936, "Simplified Chinese GB2312", "GB2312"}, M, false},
    {{21866, "Ukrainian - KOI8-U", "KOI8-U"}, S, false},
    {{28591, "ISO 8859-1 Latin I", "ISO-8859-1"}, S, false},
    {{28592, "ISO 8859-2 Central Europe", "ISO-8859-2"}, S, false},
    {{28593, "ISO 8859-3 Latin 3", "ISO-8859-3"}, S, false},
    {{28594, "ISO 8859-4 Baltic", "ISO-8859-4"}, S, false},
    {{28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"}, S, false},
    {{28596, "ISO 8859-6 Arabic", "ISO-8859-6"}, S, false},
    {{28597, "ISO 8859-7 Greek", "ISO-8859-7"}, S, false},
    {{28598, "ISO 8859-8 Hebrew: Visual Ordering", "ISO-8859-8"}, S, false},
    {{28599, "ISO 8859-9 Latin 5", "ISO-8859-9"}, S, false},
    {{28603, "ISO 8859-13 Estonian", "ISO-8859-13"}, S, false},
    {{28605, "ISO 8859-15 Latin 9", "ISO-8859-15"}, S, false},
    {{38598, "ISO 8859-8 Hebrew: Logical Ordering", "ISO-8859-8"}, S, false},
    {{50220, "ISO-2022 Japanese with no halfwidth Katakana", "ISO-2022-JP"}, Kind::Stateful, false},
    {{50225, "ISO-2022 Korean", "ISO-2022-KR"}, Kind::Stateful, false},
    {{51949, "EUC-Korean", "EUC-KR"}, M, false},
    {{54936, "GB18030 Simplified Chinese (4 Byte)", "GB18030"}, M, false},
    {{65000, "UTF-7", "UTF-7"}, Kind::Stateful, false},
    {{65001, "UTF-8", "UTF-8"}, M, false},
};
constexpr size_t kPageCount = std::size(kPages);

static_assert(
    [] {
      for (size_t i = 1; i < kPageCount; ++i)
        if (kPages[i - 1].info.Number >= kPages[i].info.Number) return false;
      return true;
    }(),
    "the code page table must be sorted by number without duplicates");

constexpr auto kInfos = [] {
  std::array<CodePageInfo, kPageCount> infos{};
  for (size_t i = 0; i < kPageCount; ++i) infos[i] = kPages[i].info;
  return infos;
}();

constexpr char16_t kReplacement = u'\uFFFD';
#ifndef _WIN32
constexpr const char* kWide = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
constexpr size_t kFailed = static_cast<size_t>(-1);
#endif

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Index into kPages of a resolved code page number, or -1.
int FindPage(uint32_t number) {
  const auto* it = std::lower_bound(std::begin(kPages), std::end(kPages), number,
                                    [](const Page& p, uint32_t n) { return p.info.Number < n; });
  return it != std::end(kPages) && it->info.Number == number ? static_cast<int>(it - std::begin(kPages)) : -1;
}

// Both directions of a single-byte page, built once from iconv.
struct SingleByteTables {
  std::array<char16_t, 256> toWide{};
  std::array<uint8_t, 65536> fromWide{};  // 0 = no mapping, except for U+0000
  uint8_t defaultChar = '?';              // the page's own '?' (0x6F in EBCDIC)
};

struct PageState {
  std::once_flag validOnce;
  bool valid = false;
  std::once_flag tablesOnce;
  std::unique_ptr<SingleByteTables> tables;
};

std::array<PageState, kPageCount>& States() {
  static std::array<PageState, kPageCount> states;
  return states;
}

bool PageValid(int index) {
  PageState& state = States()[static_cast<size_t>(index)];
  std::call_once(state.validOnce, [&] {
#ifdef _WIN32
    state.valid = ::IsValidCodePage(kPages[index].info.Number) != 0;
#else
    const char* name = kPages[index].info.Iconv;
    iconv_t in = iconv_open(kWide, name);
    iconv_t out = iconv_open(name, kWide);
    state.valid = in != kNoHandle && out != kNoHandle;
    if (in != kNoHandle) iconv_close(in);
    if (out != kNoHandle) iconv_close(out);
#endif
  });
  return state.valid;
}

// The tables of a valid single-byte page. Each byte is decoded on its own, so
// glibc's composing decoders (CP1255, CP1258) cannot merge two bytes into one
// character, which Windows does not do either.
const SingleByteTables& Tables(int index) {
  PageState& state = States()[static_cast<size_t>(index)];
  std::call_once(state.tablesOnce, [&] {
    const Page& page = kPages[index];
    auto tables = std::make_unique<SingleByteTables>();
#ifdef _WIN32
    // The system maps every byte of these pages itself, best-fit ones included.
    for (unsigned b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      wchar_t wide[4];
      const int n = ::MultiByteToWideChar(page.info.Number, 0, &byte, 1, wide, 4);
      tables->toWide[b] = n == 1 ? static_cast<char16_t>(wide[0]) : kReplacement;
    }
#else
    iconv_t cd = iconv_open(kWide, page.info.Iconv);
    for (unsigned b = 1; b < 256; ++b) {
      char byte = static_cast<char>(b);
      char* in = &byte;
      size_t inLeft = 1;
      char16_t wide[4];
      char* out = reinterpret_cast<char*>(wide);
      size_t outLeft = sizeof wide;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != kFailed &&
                iconv(cd, nullptr, nullptr, &out, &outLeft) != kFailed && outLeft == sizeof wide - 2;
      tables->toWide[b] = ok ? wide[0] : page.bestFit ? static_cast<char16_t>(b) : kReplacement;
    }
    iconv_close(cd);
#endif
    for (unsigned b = 1; b < 256; ++b) {
      const char16_t c = tables->toWide[b];
      if (c != kReplacement && tables->fromWide[c] == 0) tables->fromWide[c] = static_cast<uint8_t>(b);
    }
    if (tables->fromWide[u'?'] != 0) tables->defaultChar = tables->fromWide[u'?'];
    state.tables = std::move(tables);
  });
  return *state.tables;
}

// A valid page, resolved from a number as the conversions take it; null when unknown.
const Page* ValidPage(uint32_t codePage, int* index) {
  *index = FindPage(ResolveCodePage(codePage));
  if (*index < 0 || !PageValid(*index)) return nullptr;
  return &kPages[*index];
}

// Lets iconv write into the free end of a string, growing it as needed; Done
// trims the string to what was written.
template <typename CharT>
class Appender {
 public:
  Appender(std::basic_string<CharT>& s, size_t room) : s_(s), used_(s.size()) { Grow(room); }

  void Grow(size_t room) {
    Sync();
    s_.resize(used_ + room);
    dst = reinterpret_cast<char*>(s_.data() + used_);
    left = (s_.size() - used_) * sizeof(CharT);
  }
  void Put(CharT c) {
    if (left < sizeof c) Grow(16);
    std::memcpy(dst, &c, sizeof c);
    dst += sizeof c;
    left -= sizeof c;
  }
  void Done() {
    Sync();
    s_.resize(used_);
  }

  char* dst = nullptr;
  size_t left = 0;

 private:
  void Sync() {
    if (dst) used_ = static_cast<size_t>(dst - reinterpret_cast<char*>(s_.data())) / sizeof(CharT);
  }
  std::basic_string<CharT>& s_;
  size_t used_;
};

std::string_view UpToZero(std::string_view text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero ? text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data())) : text;
}

void DecodeSingle(const SingleByteTables& t, std::string_view text, std::u16string& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  char16_t* dst = out.data() + start;
  for (char c : text) *dst++ = t.toWide[static_cast<uint8_t>(c)];
}

#ifndef _WIN32
bool IsLead932(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Every byte that does not start a valid character becomes U+FFFD on its own,
// and the conversion goes on with the next byte. Code page 932 is the
// exception, as Windows translates it: a lead byte and the byte after it,
// whatever that is, that together are no character (or a lead byte at the
// end) become the page's Unicode default character U+30FB (what GetCPInfoEx
// reports for it).
void DecodeIconv(iconv_t cd, std::string_view text, std::u16string& out, uint32_t codePage) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  Appender<char16_t> a(out, text.size() + 8);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &a.dst, &a.left) != kFailed) break;
    if (errno == E2BIG) {
      a.Grow(inLeft + 8);
      continue;
    }
    const auto lead = static_cast<uint8_t>(*in);
    if (codePage == 932 && IsLead932(lead)) {
      const size_t bytes = inLeft >= 2 ? 2 : 1;
      a.Put(u'\u30FB');
      in += bytes;
      inLeft -= bytes;
      continue;
    }
    a.Put(kReplacement);
    ++in;
    --inLeft;
  }
  while (iconv(cd, nullptr, nullptr, &a.dst, &a.left) == kFailed && errno == E2BIG) a.Grow(16);
  a.Done();
}

#endif

void EncodeSingle(const SingleByteTables& t, std::u16string_view text, std::string& out) {
  const size_t start = out.size();
  out.resize(start + text.size());
  char* dst = out.data() + start;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint8_t b = t.fromWide[c];
    if (b == 0 && c != 0) {
      b = t.defaultChar;
      if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    }
    *dst++ = static_cast<char>(b);
  }
  out.resize(static_cast<size_t>(dst - out.data()));
}

#ifndef _WIN32
// Writes `c` (the page's default character '?', or U+FFFD for UTF-8) through
// `cd`, so that a shift state is left properly first (UTF-7, ISO-2022).
void PutChar(iconv_t cd, Appender<char>& a, char16_t c) {
  char16_t question = c;
  char* in = reinterpret_cast<char*>(&question);
  size_t inLeft = sizeof question;
  while (iconv(cd, &in, &inLeft, &a.dst, &a.left) == kFailed) {
    if (errno != E2BIG) {
      a.Put('?');
      return;
    }
    a.Grow(16);
  }
}

// A character that the page cannot hold (or a lone surrogate) becomes one
// default character; a surrogate pair counts as one character. In UTF-8 a
// lone surrogate becomes U+FFFD, as WideCharToMultiByte documents for it.
void EncodeIconv(iconv_t cd, std::u16string_view text, std::string& out, uint32_t codePage) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  Appender<char> a(out, text.size() * 2 + 16);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t inLeft = text.size() * sizeof(char16_t);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &a.dst, &a.left) != kFailed) break;
    if (errno == E2BIG) {
      a.Grow(inLeft * 2 + 16);
      continue;
    }
    char16_t first;
    std::memcpy(&first, in, sizeof first);
    size_t skip = sizeof(char16_t);
    if (IsHighSurrogate(first) && inLeft >= 2 * sizeof(char16_t)) {
      char16_t second;
      std::memcpy(&second, in + sizeof(char16_t), sizeof second);
      if (IsLowSurrogate(second)) skip *= 2;
    }
    in += skip;
    inLeft -= skip;
    PutChar(cd, a,
            codePage == 65001 && skip == sizeof(char16_t) && (IsHighSurrogate(first) || IsLowSurrogate(first))
                ? u'\uFFFD'
                : u'?');
  }
  while (iconv(cd, nullptr, nullptr, &a.dst, &a.left) == kFailed && errno == E2BIG) a.Grow(16);
  a.Done();
}

// The iconv handles of one direction, opened on first use.
struct HandlePair {
  iconv_t toWide = kNoHandle;
  iconv_t fromWide = kNoHandle;

  HandlePair() = default;
  HandlePair(const HandlePair&) = delete;
  HandlePair& operator=(const HandlePair&) = delete;
  ~HandlePair() {
    if (toWide != kNoHandle) iconv_close(toWide);
    if (fromWide != kNoHandle) iconv_close(fromWide);
  }
  iconv_t ToWide(const Page& page) {
    if (toWide == kNoHandle) toWide = iconv_open(kWide, page.info.Iconv);
    return toWide;
  }
  iconv_t FromWide(const Page& page) {
    if (fromWide == kNoHandle) fromWide = iconv_open(page.info.Iconv, kWide);
    return fromWide;
  }
};

// iconv handles are not shareable between threads, and opening one per call
// costs more than small conversions do, so each thread keeps its own.
HandlePair& ThreadHandles(int index) {
  thread_local std::array<HandlePair, kPageCount> handles;
  return handles[static_cast<size_t>(index)];
}

void DecodeMulti(const Page& page, HandlePair& handles, std::string_view text, std::u16string& out) {
  DecodeIconv(handles.ToWide(page), text, out, page.info.Number);
}

void EncodeMulti(const Page& page, HandlePair& handles, std::u16string_view text, std::string& out) {
  EncodeIconv(handles.FromWide(page), text, out, page.info.Number);
}
#else
// The system keeps no state between calls.
struct HandlePair {};

HandlePair& ThreadHandles(int) {
  thread_local HandlePair handles;
  return handles;
}

// The system's own conversion: invalid bytes become U+FFFD, unmappable
// characters the page's default character.
void DecodeMulti(const Page& page, HandlePair&, std::string_view text, std::u16string& out) {
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(page.info.Number, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(n));
  ::MultiByteToWideChar(page.info.Number, 0, text.data(), size, reinterpret_cast<wchar_t*>(out.data() + start), n);
}

void EncodeMulti(const Page& page, HandlePair&, std::u16string_view text, std::string& out) {
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(page.info.Number, 0, wide, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(n));
  ::WideCharToMultiByte(page.info.Number, 0, wide, size, out.data() + start, n, nullptr, nullptr);
}
#endif

void Decode(const Page& page, int index, HandlePair& handles, std::string_view text, std::u16string& out) {
  text = UpToZero(text);
  if (text.empty()) return;
  if (page.kind == Kind::Single)
    DecodeSingle(Tables(index), text, out);
  else
    DecodeMulti(page, handles, text, out);
}

void Encode(const Page& page, int index, HandlePair& handles, std::u16string_view text, std::string& out) {
  if (text.empty()) return;
  if (page.kind == Kind::Single)
    EncodeSingle(Tables(index), text, out);
  else
    EncodeMulti(page, handles, text, out);
}

}  // namespace

std::span<const CodePageInfo> KnownCodePages() { return kInfos; }

#ifdef _WIN32
uint32_t AnsiCodePage() { return ::GetACP(); }
#else
uint32_t AnsiCodePage() { return 1252; }
#endif

uint32_t ResolveCodePage(uint32_t codePage) {
  codePage &= 0xFFFF;
  return codePage == 0 ? AnsiCodePage() : codePage;
}

bool IsValidCodePage(uint32_t codePage) {
  const int index = FindPage(codePage);
  return index >= 0 && PageValid(index);
}

bool IsMultiByteCodePage(uint32_t codePage) {
  const int index = FindPage(ResolveCodePage(codePage));
  return index >= 0 && kPages[index].kind != Kind::Single;
}

std::u16string MultiByteToWide(std::string_view text, uint32_t codePage) {
  std::u16string out;
  int index;
  if (const Page* page = ValidPage(codePage, &index)) Decode(*page, index, ThreadHandles(index), text, out);
  return out;
}

std::string WideToMultiByte(std::u16string_view text, uint32_t codePage) {
  std::string out;
  int index;
  if (const Page* page = ValidPage(codePage, &index)) Encode(*page, index, ThreadHandles(index), text, out);
  return out;
}

namespace {

// How text of one page becomes text of another, worked out once for each
// pair of pages a process converts between: a program that reads many files
// of the same pages (a folder, a fuzzing run) asks for it per file, and
// converting every byte on its own through the system costs more than
// converting a small file.
struct ConversionPlan {
  enum class Mode {
    ByteTable,  // single-byte to single-byte: one byte each
    TextTable,  // single-byte to a page without shift state: up to four bytes each
    TwoStep,    // through UTF-16
  };
  struct Text {
    char bytes[4];
    uint8_t size;
  };
  Mode mode = Mode::TwoStep;
  std::array<Text, 256> table{};  // each byte converted, for the table modes
  // UTF-8 to a page that keeps ASCII as it is: ASCII text needs no conversion.
  bool asciiPassThrough = false;
};

ConversionPlan MakePlan(const Page& from, int fromIndex, const Page& to, int toIndex) {
  ConversionPlan plan;
  HandlePair& toHandles = ThreadHandles(toIndex);
  if (from.info.Number == 65001 && to.kind != Kind::Stateful) {
    std::u16string ascii;
    std::string expected;
    for (char16_t c = 1; c < 0x80; ++c) {
      ascii += c;
      expected += static_cast<char>(c);
    }
    std::string bytes;
    Encode(to, toIndex, toHandles, ascii, bytes);
    plan.asciiPassThrough = bytes == expected;
  }
  if (from.kind != Kind::Single || to.kind == Kind::Stateful) return plan;

  // Every byte converted on its own gives the same as the text as a whole,
  // since neither page has a shift state.
  const SingleByteTables& source = Tables(fromIndex);
  std::string bytes;
  for (unsigned b = 1; b < 256; ++b) {
    bytes.clear();
    Encode(to, toIndex, toHandles, std::u16string_view(&source.toWide[b], 1), bytes);
    if (bytes.empty() || bytes.size() > sizeof(ConversionPlan::Text::bytes)) return plan;
    std::memcpy(plan.table[b].bytes, bytes.data(), bytes.size());
    plan.table[b].size = static_cast<uint8_t>(bytes.size());
  }
  plan.mode = to.kind == Kind::Single ? ConversionPlan::Mode::ByteTable : ConversionPlan::Mode::TextTable;
  return plan;
}

// The plan between two valid pages, made on first use; plans are never freed.
const ConversionPlan& PlanFor(const Page& from, int fromIndex, const Page& to, int toIndex) {
  static std::mutex lock;
  static std::array<std::unique_ptr<const ConversionPlan>, kPageCount * kPageCount> plans;
  const std::lock_guard<std::mutex> hold(lock);
  auto& plan = plans[static_cast<size_t>(fromIndex) * kPageCount + static_cast<size_t>(toIndex)];
  if (!plan) plan = std::make_unique<const ConversionPlan>(MakePlan(from, fromIndex, to, toIndex));
  return *plan;
}

}  // namespace

struct CodePageConverter::Impl {
  const ConversionPlan* plan = nullptr;  // none for an unknown page: the result is always empty
  const Page* from = nullptr;
  const Page* to = nullptr;
  int fromIndex = -1;
  int toIndex = -1;
  std::u16string wide;
};

CodePageConverter::CodePageConverter(uint32_t fromCodePage, uint32_t toCodePage) : impl_(new Impl) {
  Impl& m = *impl_;
  m.from = ValidPage(fromCodePage, &m.fromIndex);
  m.to = ValidPage(toCodePage, &m.toIndex);
  if (m.from && m.to) m.plan = &PlanFor(*m.from, m.fromIndex, *m.to, m.toIndex);
}

CodePageConverter::~CodePageConverter() { delete impl_; }

void CodePageConverter::Convert(std::string_view text, std::string& out) {
  Impl& m = *impl_;
  if (!m.plan) return;
  const ConversionPlan& plan = *m.plan;
  switch (plan.mode) {
    case ConversionPlan::Mode::ByteTable: {
      const size_t start = out.size();
      out.resize(start + text.size());
      char* dst = out.data() + start;
      for (char c : text) {
        if (c == 0) break;
        *dst++ = plan.table[static_cast<uint8_t>(c)].bytes[0];
      }
      out.resize(static_cast<size_t>(dst - out.data()));
      return;
    }
    case ConversionPlan::Mode::TextTable: {
      const size_t start = out.size();
      out.resize(start + text.size() * sizeof(ConversionPlan::Text::bytes));
      char* dst = out.data() + start;
      for (char c : text) {
        if (c == 0) break;
        const ConversionPlan::Text& t = plan.table[static_cast<uint8_t>(c)];
        std::memcpy(dst, t.bytes, sizeof t.bytes);
        dst += t.size;
      }
      out.resize(static_cast<size_t>(dst - out.data()));
      return;
    }
    case ConversionPlan::Mode::TwoStep:
      if (plan.asciiPassThrough) {
        const std::string_view head = UpToZero(text);
        unsigned char any = 0;
        for (char c : head) any |= static_cast<unsigned char>(c);
        if (any < 0x80) {
          out.append(head);
          return;
        }
      }
      m.wide.clear();
      Decode(*m.from, m.fromIndex, ThreadHandles(m.fromIndex), text, m.wide);
      Encode(*m.to, m.toIndex, ThreadHandles(m.toIndex), m.wide, out);
      return;
  }
}

}  // namespace varnel::platform

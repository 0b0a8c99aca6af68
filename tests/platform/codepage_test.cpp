#include "codepage.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;
using varnel::platform::CodePageConverter;
using varnel::platform::IsMultiByteCodePage;
using varnel::platform::KnownCodePages;
using varnel::platform::MultiByteToWide;
using varnel::platform::WideToMultiByte;

namespace {

// windows.h has a function of the same name.
bool IsValidPage(uint32_t codePage) { return varnel::platform::IsValidCodePage(codePage); }

// Wine's own conversions differ from Windows in a few cases that Microsoft
// does not document; those cases are checked on Linux and on Windows, not
// under Wine (each says what Wine does).
bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

std::string TwoStep(const std::string& text, uint32_t from, uint32_t to) {
  return WideToMultiByte(MultiByteToWide(text, from), to);
}

std::string Converted(const std::string& text, uint32_t from, uint32_t to) {
  CodePageConverter converter(from, to);
  std::string out;
  converter.Convert(text, out);
  return out;
}

struct Sample {
  uint32_t codePage;
  std::string bytes;
  std::u16string wide;
};

const Sample kSamples[] = {
    {1252,
     "Gr\xFC"
     "ezi \x80",
     u"Grüezi €"},
    {850, "\x81\x84\x94\xE1", u"üäöß"},
    {437, "\x9C\xE1", u"£ß"},
    {1250, "\x8A\xB9", u"Šą"},
    {1251, "\xC0\xFF", u"Ая"},
    {1253, "\xC1\xF9", u"Αω"},
    {20866, "\xE1\xC1", u"Аа"},
    {28591, "\xE9", u"é"},
    {28605, "\xA4", u"€"},
    {37, "\xC1\xF1\x6F", u"A1?"},
    {20127, "ABC", u"ABC"},
    {65001, "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", u"ü€\U0001F600"},
    {65000, "A+AOQ-B", u"AäB"},
    {932,
     "\x82\xA0"
     "A",
     u"あA"},
    {936, "\xC4\xE3", u"你"},
    {949, "\xB0\xA1", u"가"},
    {950, "\xA4\x40", u"一"},
};

TEST(CodePage, ConvertsBothWays) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.codePage);
    ASSERT_TRUE(IsValidPage(s.codePage));
    EXPECT_EQ(MultiByteToWide(s.bytes, s.codePage), s.wide);
    EXPECT_EQ(WideToMultiByte(s.wide, s.codePage), s.bytes);
  }
}

TEST(CodePage, EmptyTextStaysEmpty) {
  EXPECT_EQ(MultiByteToWide("", 1252), u"");
  EXPECT_EQ(WideToMultiByte(u"", 65001), "");
}

TEST(CodePage, ZeroMeansAnsiAndOnlyLow16BitsCount) {
  EXPECT_EQ(MultiByteToWide("\x80", 0), u"€");
  EXPECT_EQ(MultiByteToWide("\x80", 0x10000 + 1252), u"€");
  EXPECT_EQ(MultiByteToWide("\x80", 0x10000), u"€");
  EXPECT_EQ(WideToMultiByte(u"€", 0), "\x80");
}

TEST(CodePage, UnknownPageGivesEmptyText) {
  for (uint32_t page : {1u, 42u, 1200u, 12345u, 65535u}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(IsValidPage(page));
    EXPECT_EQ(MultiByteToWide("abc", page), u"");
    EXPECT_EQ(WideToMultiByte(u"abc", page), "");
    EXPECT_EQ(Converted("abc", page, 1252), "");
    EXPECT_EQ(Converted("abc", 1252, page), "");
  }
  EXPECT_FALSE(IsValidPage(0));
}

TEST(CodePage, StopsAtTheFirstZeroByte) {
  for (uint32_t page : {1252u, 850u, 65001u, 932u, 65000u}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(MultiByteToWide("ab\0cd"s, page), u"ab");
    EXPECT_EQ(MultiByteToWide("\0cd"s, page), u"");
  }
  EXPECT_EQ(Converted("ab\0cd"s, 850, 1252), "ab");
  EXPECT_EQ(Converted("ab\0cd"s, 65001, 1252), "ab");
  EXPECT_EQ(Converted("ab\0cd"s, 1252, 65001), "ab");
}

TEST(CodePage, UnmappableCharacterBecomesOneDefaultCharacter) {
  struct Case {
    std::u16string wide;
    uint32_t codePage;
    std::string bytes;
    bool wineDiffers = false;
  };
  const Case cases[] = {
      {u"a€b", 850, "a?b"},
      {u"x一y", 1252, "x?y"},
      {u"\U0001F600!", 1252, "?!"},  // a surrogate pair is one character
      // Wine writes one '?' per UTF-16 unit of the pair here ("??!").
      {u"\U0001F600!", 932, "?!", true},
      {u"a\xD800"
       u"b",
       1252, "a?b"},  // a lone surrogate
      // UTF-8 has U+FFFD for it: WideCharToMultiByte replaces illegal
      // sequences with U+FFFD encoded for the page (CP_UTF8 and 54936).
      {u"a\xDC00"
       u"b",
       65001,
       "a\xEF\xBF\xBD"
       "b"},
      {u"a\xD800", 65001, "a\xEF\xBF\xBD"},
      {u"€", 37, "\x6F"},  // EBCDIC's own question mark
      {u"Ä€", 20127, "??"},
      {u"a€b", 65000, "a+IKw-b"},
      {u"aĀb", 65000, "a+AQA-b"},
      // That replacement is documented for UTF-8 and 54936 only; Wine's UTF-7
      // writes the lone unit as it is ("a+2AA-b").
      {u"a\xD800"
       u"b",
       65000, "a?b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    if (c.wineDiffers && UnderWine()) continue;
    EXPECT_EQ(WideToMultiByte(c.wide, c.codePage), c.bytes);
  }
}

TEST(CodePage, UndefinedBytesOfAnsiPagesMapToTheSameCharacter) {
  EXPECT_EQ(MultiByteToWide("\x81\x8D\x8F\x90\x9D", 1252), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(WideToMultiByte(u"\u0081\u008D", 1252), "\x81\x8D");
  for (uint32_t page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    SCOPED_TRACE(page);
    for (unsigned b = 1; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string wide = MultiByteToWide(byte, page);
      ASSERT_EQ(wide.size(), 1u) << b;
      EXPECT_NE(wide[0], u'\uFFFD') << b;
      EXPECT_EQ(WideToMultiByte(wide, page), byte) << b;
    }
  }
}

TEST(CodePage, SingleBytePagesAreDecodedByteByByte) {
  // glibc's CP1258 would merge a base letter and a following accent into one character.
  EXPECT_EQ(MultiByteToWide("a\xEC", 1258), u"a\u0301");
  EXPECT_EQ(WideToMultiByte(u"a\u0301", 1258), "a\xEC");
}

// The character, not always the byte: a page may map several bytes to one
// character (under Wine, 20127 reads 0x80-0xFF as 0x00-0x7F and 875 the six
// bytes it has no character for as SUB), and the character goes out as the
// first of them.
TEST(CodePage, EveryCharacterOfASingleBytePageComesBack) {
  for (const auto& page : KnownCodePages()) {
    if (!IsValidPage(page.Number) || IsMultiByteCodePage(page.Number)) continue;
    SCOPED_TRACE(page.Number);
    for (unsigned b = 1; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::u16string wide = MultiByteToWide(byte, page.Number);
      ASSERT_EQ(wide.size(), 1u) << b;
      if (wide[0] == u'\uFFFD') continue;
      const std::string back = WideToMultiByte(wide, page.Number);
      ASSERT_EQ(back.size(), 1u) << b;
      EXPECT_EQ(MultiByteToWide(back, page.Number), wide) << b;
      if (static_cast<uint8_t>(back[0]) > b) ADD_FAILURE() << b << " goes out as a later byte";
    }
  }
}

TEST(CodePage, InvalidMultiByteInputGivesOneReplacementPerByte) {
  struct Case {
    std::string bytes;
    uint32_t codePage;
    std::u16string wide;
    bool wineDiffers = false;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       65001, u"a\uFFFDb"},
      // Wine gives one U+FFFD for a cut sequence, two for an encoded surrogate.
      {"\xE2\x82"
       "A",
       65001, u"\uFFFD\uFFFDA", true},
      {"ok\xC3", 65001, u"ok\uFFFD"},
      {"\xC0\xAF", 65001, u"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", 65001, u"\uFFFD\uFFFD\uFFFD", true},
      // A lead byte and the byte after it that are no character, or a lead
      // byte at the end, give 932's Unicode default character
      // (CPINFOEX.UnicodeDefaultChar), not one replacement per byte.
      {"\x82"
       "A",
       932, u"\u30FB"},
      {"A\x82", 932, u"A\u30FB"},
      {"\x82"
       " b",
       932,
       u"\u30FB"
       "b"},
      // Wine reads these as 0x00 and 0x7F (the high bit dropped).
      {"\x80\xFF", 20127, u"\uFFFD\uFFFD", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    if (c.wineDiffers && UnderWine()) continue;
    EXPECT_EQ(MultiByteToWide(c.bytes, c.codePage), c.wide);
  }
}

TEST(CodePage, MultiBytePagesAreKnownAsSuch) {
  for (uint32_t page : {932u, 936u, 949u, 950u, 65000u, 65001u}) EXPECT_TRUE(IsMultiByteCodePage(page)) << page;
  for (uint32_t page : {0u, 437u, 850u, 1252u, 28591u, 20127u}) EXPECT_FALSE(IsMultiByteCodePage(page)) << page;
}

TEST(CodePageConverter, IdocPageToAnsiPage) {
  EXPECT_EQ(Converted("\x81", 850, 1252), "\xFC");
  EXPECT_EQ(Converted("\xFC", 1252, 850), "\x81");
  EXPECT_EQ(Converted("\x80", 1252, 850), "?");
  EXPECT_EQ(Converted("\x81", 850, 0), "\xFC");
}

TEST(CodePageConverter, AppendsToWhatIsThere) {
  CodePageConverter converter(850, 1252);
  std::string out = "x";
  converter.Convert("\x81", out);
  converter.Convert("\x81", out);
  EXPECT_EQ(out, "x\xFC\xFC");
}

TEST(CodePageConverter, GivesWhatTheTwoStepConversionGives) {
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {850, 1252}, {1252, 850},   {0, 850},      {1252, 1252}, {437, 20866},   {37, 1252},
      {1252, 37},  {1252, 65001}, {65001, 1252}, {850, 65001}, {932, 1252},    {1252, 932},
      {949, 936},  {1252, 65000}, {65000, 1252}, {1258, 1252}, {65001, 65000}, {20127, 28591},
  };
  std::mt19937 random(20240101);
  std::vector<std::string> texts;
  std::string allBytes;
  for (unsigned b = 0; b < 256; ++b) {
    texts.emplace_back(1, static_cast<char>(b));
    if (b) allBytes += static_cast<char>(b);
  }
  texts.push_back(allBytes);
  texts.push_back(allBytes + '\0' + allBytes);
  for (int i = 0; i < 200; ++i) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'A' + random() % 26);
    texts.push_back(text);
  }
  for (auto [from, to] : pairs) {
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    CodePageConverter converter(from, to);
    for (const std::string& text : texts) {
      std::string out;
      converter.Convert(text, out);
      ASSERT_EQ(out, TwoStep(text, from, to)) << "text of " << text.size() << " bytes";
    }
  }
}

// Converters on several threads at once, each thread with converters of its
// own, made while the others convert: every result is the one a single thread
// gets (what is worked out per pair of pages is shared, the system's
// conversion state is not).
TEST(CodePageConverter, SeveralThreadsAtOnceGiveWhatOneGives) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{932, 65001}, {65001, 932}, {949, 1252}, {850, 1250}, {65001, 65000}};
  const std::string texts[] = {"\x82\xA0\x82\xA2 ABC \x83\x41", "caf\xC3\xA9 \xE3\x81\x82", "\xB0\xA1\xB0\xA2 x",
                               "\x81\x82\x83\xFF"};
  std::vector<std::string> expected;
  for (auto [from, to] : pairs)
    for (const std::string& text : texts) expected.push_back(TwoStep(text, from, to));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        size_t k = 0;
        for (auto [from, to] : pairs) {
          CodePageConverter converter(from, to);
          for (const std::string& text : texts) {
            std::string out;
            converter.Convert(text, out);
            if (out != expected[k++]) ++mismatches[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace

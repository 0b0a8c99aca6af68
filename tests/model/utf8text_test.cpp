// Character positions in UTF-8 text: which bytes form one character, how many
// bytes a number of characters takes, and what a scan of a file's bytes sees.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "utf8text.h"

namespace varnel {
namespace {

size_t SequenceLength(std::string_view s) {
  return utf8::SequenceLength(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(Utf8TextTest, SequenceLengthTakesOnlyShortestFormsOfScalarValues) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t length;
  };
  const Case cases[] = {
      {"ASCII", "A", 1},
      {"NUL", std::string(1, '\0'), 1},
      {"smallest two-byte", "\xC2\x80", 2},
      {"a-umlaut", "\xC3\xA4", 2},
      {"overlong two-byte C0", "\xC0\x80", 0},
      {"overlong two-byte C1", "\xC1\xBF", 0},
      {"smallest three-byte", "\xE0\xA0\x80", 3},
      {"overlong three-byte", "\xE0\x9F\xBF", 0},
      {"euro sign", "\xE2\x82\xAC", 3},
      {"last before the surrogates", "\xED\x9F\xBF", 3},
      {"surrogate", "\xED\xA0\x80", 0},
      {"smallest four-byte", "\xF0\x90\x80\x80", 4},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0},
      {"largest scalar value", "\xF4\x8F\xBF\xBF", 4},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"F5 starts nothing", "\xF5\x80\x80\x80", 0},
      {"lone continuation byte", "\x80", 0},
      {"second byte no continuation", "\xE2\x28\xA1", 0},
      {"third byte no continuation", "\xE2\x82\x28", 0},
      {"fourth byte no continuation", "\xF0\x9F\x98\x41", 0},
      {"cut after two of three bytes", "\xE2\x82", 0},
      {"cut after one of two bytes", "\xC3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SequenceLength(c.bytes), c.length) << c.what;
}

// A character is a valid sequence or one byte that starts none; the ASCII
// fast path (eight bytes at a time) must not run past the characters asked for
// or over a multi-byte sequence.
TEST(Utf8TextTest, BytesOfCharsCountsCharactersNotBytes) {
  struct Case {
    const char* what;
    std::string text;
    size_t chars;
    size_t bytes;
    size_t found;
  };
  const std::string a20(20, 'a');
  const Case cases[] = {
      {"none asked", "\xC3\xA4\xC3\xA4", 0, 0, 0},
      {"ASCII", "abc", 2, 2, 2},
      {"fewer characters than asked", "abc", 5, 3, 3},
      {"empty text", "", 4, 0, 0},
      {"two-byte character",
       "\xC3\xA4"
       "b",
       1, 2, 1},
      {"four-byte character",
       "\xF0\x9F\x98\x80"
       "b",
       2, 5, 2},
      {"a cut sequence counts byte by byte", "a\xE2\x82", 3, 3, 3},
      {"a cut sequence in the middle",
       "a\xE2\x82"
       "b",
       3, 3, 3},
      {"invalid bytes count one each",
       "\xFF\xFE"
       "a",
       2, 2, 2},
      {"fast path stops at the count", a20, 10, 10, 10},
      {"fast path stops before a sequence",
       "abcdefgh\xC3\xA4"
       "x",
       9, 10, 9},
      {"fast path leaves the sequence whole",
       "abcdefgh\xC3\xA4"
       "x",
       8, 8, 8},
      {"sequence inside the first eight bytes",
       "abc\xE2\x82\xAC"
       "defghijkl",
       10, 12, 10},
      {"all of a long text", a20 + "\xC3\xA4", 100, 22, 21},
  };
  for (const Case& c : cases) {
    size_t found = 99;
    EXPECT_EQ(utf8::BytesOfChars(c.text, c.chars, &found), c.bytes) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
  }
}

// The definition of UTF-8, decoded the long way: a sequence is valid when its
// continuation bytes are there and it encodes a scalar value in its shortest form.
size_t ReferenceLength(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  size_t n = 0;
  uint32_t value = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, value = c & 0x1Fu;
  else if ((c & 0xF0) == 0xE0) n = 3, value = c & 0x0Fu;
  else if ((c & 0xF8) == 0xF0) n = 4, value = c & 0x07u;
  else return 0;
  if (avail < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

// Every lead byte with every second byte, each followed by continuation
// bytes or not, and cut short.
TEST(Utf8TextTest, SequenceLengthAgreesWithTheDefinitionForEveryLeadAndSecondByte) {
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      const unsigned char rests[][2] = {{0x80, 0x80}, {0xBF, 0xBF}, {0x80, 0x41}, {0x41, 0x80}, {0xBF, 0xC3}};
      for (const auto& rest : rests) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(second), rest[0],
                                        rest[1]};
        for (size_t avail = 1; avail <= 4; ++avail)
          ASSERT_EQ(utf8::SequenceLength(bytes, avail), ReferenceLength(bytes, avail))
              << std::hex << lead << " " << second << " " << int{rest[0]} << " " << int{rest[1]} << " avail " << avail;
      }
    }
  }
}

// The counting walk against one character at a time, on texts that mix runs
// of ASCII with valid, cut and stray sequences, for every count asked.
TEST(Utf8TextTest, BytesOfCharsAgreesWithACharacterByCharacterWalk) {
  const std::string pieces[] = {"a", "abcdefghij", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\x80",
                                "\xFF", "\xED\xA0\x80", "\xF4\x90\x80\x80", std::string(1, '\0')};
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t chars = 0; chars <= text.size() + 1; ++chars) {
      size_t bytes = 0;
      size_t walked = 0;
      while (walked < chars && bytes < text.size()) {
        const size_t len = ReferenceLength(p + bytes, text.size() - bytes);
        bytes += len == 0 ? 1 : len;
        ++walked;
      }
      size_t found = 0;
      ASSERT_EQ(utf8::BytesOfChars(text, chars, &found), bytes) << "round " << round << " chars " << chars;
      ASSERT_EQ(found, walked) << "round " << round << " chars " << chars;
    }
  }
}

// A record's fields cut in one walk: in order, with gaps, overlapping, going
// back and past the end, each slice is the one counted from the start.
TEST(Utf8TextTest, CharCursorCutsAsCountingFromTheStart) {
  const std::string text =
      "ab\xC3\xA4\xE2\x82\xAC\xFF\xF0\x9F\x98\x80"
      "cdefghij\xE2\x82"
      "k";
  const std::pair<size_t, size_t> slices[][6] = {
      {{0, 2}, {2, 3}, {5, 1}, {6, 10}, {16, 3}, {19, 2}},  // contiguous, the last past the end
      {{1, 1}, {4, 2}, {9, 4}, {9, 2}, {3, 0}, {12, 5}},    // gaps, the same start, back
      {{0, 30}, {0, 1}, {25, 1}, {14, 1}, {15, 1}, {2, 2}},
  };
  for (const auto& row : slices) {
    utf8::TCharCursor cursor(text);
    for (const auto& [from, count] : row)
      EXPECT_EQ(cursor.Chars(from, count), utf8::Chars(text, from, count)) << from << " " << count;
  }
}

TEST(Utf8TextTest, CharsAndCountCutWholeCharacters) {
  const std::string text =
      "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"
      "b";  // a ä € 😀 b
  EXPECT_EQ(utf8::CountChars(text), 5u);
  EXPECT_EQ(utf8::CountChars(""), 0u);
  EXPECT_EQ(utf8::CountChars("\xFF\xC3"), 2u);
  EXPECT_EQ(utf8::Chars(text, 1, 2), "\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(utf8::Chars(text, 3, 10),
            "\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(utf8::Chars(text, 0, 0), "");
  EXPECT_EQ(utf8::Chars(text, 9, 2), "");
}

// Eight bytes at a time and the tail byte by byte: a high byte is seen
// wherever it stands.
TEST(Utf8TextTest, IsAsciiSeesAHighByteAnywhere) {
  EXPECT_TRUE(utf8::IsAscii(""));
  for (size_t size : {1u, 7u, 8u, 9u, 16u, 17u}) {
    const std::string ascii(size, '\x7F');
    EXPECT_TRUE(utf8::IsAscii(ascii)) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string high = ascii;
      high[at] = '\x80';
      EXPECT_FALSE(utf8::IsAscii(high)) << size << " at " << at;
    }
  }
}

// A scan goes on over the records of a file: what one record showed stays.
TEST(Utf8TextTest, ScanRemembersWhatTheRecordsHeld) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    bool multiByte;
    bool invalid;
  };
  const Case cases[] = {
      {"ASCII", {"EDI_DC40", "E2EDK14"}, false, false},
      {"a two-byte character", {"abc", "M\xC3\xBCnchen"}, true, false},
      {"a byte that starts nothing", {"M\xFCnchen"}, false, true},
      {"both, in different records", {"\xC3\xA4", "abc", "\xFF"}, true, true},
      {"a sequence cut at the end of a record", {"abc\xE2\x82"}, false, true},
      {"a surrogate", {"\xED\xA0\x80"}, false, true},
  };
  for (const Case& c : cases) {
    utf8::TScan scan;
    for (const std::string& record : c.records) utf8::Scan(record, scan);
    EXPECT_EQ(scan.MultiByte, c.multiByte) << c.what;
    EXPECT_EQ(scan.Invalid, c.invalid) << c.what;
  }
}

}  // namespace
}  // namespace varnel

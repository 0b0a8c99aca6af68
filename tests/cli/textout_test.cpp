// The command line's output helpers: JSON strings, UTF-8 made safe, the
// buffered writer and the decoding of model text to UTF-8.
#include "textout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varnel::cli {
namespace {

// Every rejected input byte is expected to turn into these three bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TextOutTest, JsonStringEscapesOnlyWhatJsonRequires) {
  struct Case {
    const char* what;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"plain", "E2EDK14", "\"E2EDK14\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named control characters", "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"other control characters as \\u00XX", std::string("\x01\x1F", 2) + std::string(1, '\0'),
       "\"\\u0001\\u001f\\u0000\""},
      {"DEL and UTF-8 pass through",
       "\x7F"
       "M\xC3\xBCnchen",
       "\"\x7F"
       "M\xC3\xBCnchen\""},
      {"escapes between plain runs", "ab\ncd\"", "\"ab\\ncd\\\"\""},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "x" + c.json) << c.what;
  }
}

// Each byte that cannot start a valid sequence becomes one replacement. So a cut sequence of 2
// bytes gives 2 replacements, an overlong or surrogate form gives one per byte, and a NUL byte is
// kept.
TEST(TextOutTest, SanitizeUtf8ReplacesEachByteThatStartsNoSequence) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"valid text stays", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a Latin-1 byte", "M\xFCnchen", "M" + kReplacement + "nchen"},
      {"a sequence cut at the end", "ab\xE2\x82", "ab" + kReplacement + kReplacement},
      {"an overlong form", "\xC0\xAF", kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"zero bytes stay", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeUtf8(c.bytes), c.utf8) << c.what;
}

// The writer hands its buffer on in pieces; together they are what was
// written, in order, and a sink that fails once makes Finish report it.
TEST(TextOutTest, OutputReachesTheSinkWholeAndReportsAFailedWrite) {
  std::string received;
  int pieces = 0;
  bool failOnce = false;
  // When failOnce is set, the sink reports a failure for exactly one piece and then clears the
  // flag.
  TOutput out([&](std::string_view piece) {
    ++pieces;
    received.append(piece);
    if (failOnce) {
      failOnce = false;
      return false;
    }
    return true;
  });
  std::string expected;
  const std::string line(1000, 'x');
  // 3000 lines of 1001 bytes give about 3 MB. That is why at least three pieces are expected.
  for (int i = 0; i < 3000; ++i) {  // three times the buffer
    out.Raw(line);
    out.Raw('\n');
    expected += line + '\n';
  }
  // The most negative int64 is printed, to make sure it comes out whole.
  out.Integer(std::numeric_limits<int64_t>::min());
  out.Raw(' ');
  out.Integer(0);
  out.Raw(' ');
  out.Bool(true);
  out.JsonString("a\"b");
  expected += "-9223372036854775808 0 true\"a\\\"b\"";
  EXPECT_TRUE(out.Finish());
  EXPECT_GE(pieces, 3);
  // EXPECT_TRUE on == keeps gtest from printing both 3 MB strings when the test fails.
  EXPECT_TRUE(received == expected);

  // Only the next piece fails. Finish must report it, and keep reporting it after later writes
  // that succeed.
  failOnce = true;
  out.Raw("more");
  EXPECT_FALSE(out.Finish());
  out.Raw("and more");
  EXPECT_FALSE(out.Finish()) << "a failed write stays reported";
}

// Each decoder is built for one code page: 1252, 37 for EBCDIC, or 65001 for UTF-8. Zero bytes
// must survive between converted runs.
TEST(TextOutTest, DecoderConvertsToUtf8AndKeepsZeroBytes) {
  struct Case {
    const char* what;
    uint32_t codePage;
    std::string text;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII in 1252", 1252, "E2EDK14", "E2EDK14"},
      {"1252 umlaut and euro", 1252, "M\xFCnchen \x80", "M\xC3\xBCnchen \xE2\x82\xAC"},
      {"zero bytes between converted text", 1252, std::string("\xFC\0\xFC", 3), std::string("\xC3\xBC\0\xC3\xBC", 5)},
      {"EBCDIC letters are not ASCII", 37, "\xC1\x81\xF1", "Aa1"},
      {"UTF-8 stays, a stray byte is replaced", 65001, "\xC3\xA4\xFF", "\xC3\xA4" + kReplacement},
  };
  for (const Case& c : cases) {
    TTextDecoder decoder(c.codePage);
    EXPECT_EQ(decoder.Decode(c.text), c.utf8) << c.what;
  }
}

}  // namespace
}  // namespace varnel::cli

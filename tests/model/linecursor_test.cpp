// Lines of structure files: every break kind and their mixes, where the
// cursor keeps the next LF while lines end in CR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linecursor.h"

namespace varnel {
namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  TLineCursor cursor(text);
  std::string_view line;
  while (cursor.Next(line)) lines.emplace_back(line);
  return lines;
}

TEST(LineCursorTest, BreaksOfEveryKind) {
  struct TCase {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<TCase> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n\n", {"", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\rc\r", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      // CR lines before the first LF, then LF lines, then CR LF
      {"a\rb\rc\nd\ne\r\nf\r", {"a", "b", "c", "d", "e", "f"}},
      {"a\nb\rc\rd\ne", {"a", "b", "c", "d", "e"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << "text: " << testing::PrintToString(c.text);
}

TEST(LineCursorTest, ManyCrLinesThenLfLines) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    expected.push_back("line " + std::to_string(i));
    text += expected.back() + (i < 1000 ? "\r" : i % 2 ? "\n" : "\r\n");
  }
  EXPECT_EQ(Lines(text), expected);
}

}  // namespace
}  // namespace varnel

/*
 * Checks the code-page catalogue that FillCodePageList builds. Its numbers must equal, in order,
 * the known-pages table filtered by IsValidCodePage, with no duplicates and no zero. Each entry's
 * text is the number, two spaces, then a name in parentheses. A second fill replaces the list
 * rather than adding to it.
 */
#include "cpfuncs.h"

#include <gtest/gtest.h>

#include <set>

#include "codepage.h"

using varnel::FillCodePageList;
using varnel::TCodePageEntry;

namespace {

TEST(CpFuncs, CatalogueHoldsEveryValidPageOnceInTableOrder) {
  std::vector<TCodePageEntry> list;
  FillCodePageList(list);
  ASSERT_FALSE(list.empty());

  std::vector<uint32_t> expected;
  for (const auto& page : varnel::platform::KnownCodePages())
    if (varnel::platform::IsValidCodePage(page.Number)) expected.push_back(page.Number);
  std::vector<uint32_t> numbers;
  std::set<uint32_t> distinct;
  for (const TCodePageEntry& entry : list) {
    numbers.push_back(entry.Number);
    distinct.insert(entry.Number);
  }
  // Comparing whole vectors checks order as well as membership, so a sorted or shuffled catalogue
  // fails.
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(distinct.size(), list.size());
  EXPECT_EQ(distinct.count(0), 0u);
}

TEST(CpFuncs, EntriesShowTheNumberThenTheName) {
  std::vector<TCodePageEntry> list;
  FillCodePageList(list);
  for (const TCodePageEntry& entry : list) {
    const std::string prefix = std::to_string(entry.Number) + "  (";
    EXPECT_EQ(entry.Text.rfind(prefix, 0), 0u) << entry.Text;
    // The text must be longer than the prefix plus the closing parenthesis, so the name between
    // them has at least one character.
    EXPECT_GT(entry.Text.size(), prefix.size() + 1) << entry.Text;
    EXPECT_EQ(entry.Text.back(), ')') << entry.Text;
  }
  auto has = [&](const TCodePageEntry& wanted) { return std::find(list.begin(), list.end(), wanted) != list.end(); };
  EXPECT_TRUE(has({"1252  (ANSI - Latin I)", 1252}));
  EXPECT_TRUE(has({"850  (OEM - Multilingual Latin I)", 850}));
  EXPECT_TRUE(has({"65001  (UTF-8)", 65001}));
}

TEST(CpFuncs, FillingTwiceGivesTheSameList) {
  // The stale entry shows that the fill clears the vector first; appending would leave Number 1 at
  // the front.
  std::vector<TCodePageEntry> list{{"stale", 1}};
  FillCodePageList(list);
  const std::vector<TCodePageEntry> first = list;
  FillCodePageList(list);
  EXPECT_EQ(list, first);
  EXPECT_NE(list.front().Number, 1u);
}

}  // namespace

#include "fieldedits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace varnel;

namespace {

std::vector<std::pair<uint32_t, std::string>> ValuesOf(const TFieldEdits& edits, uint32_t record) {
  std::vector<std::pair<uint32_t, std::string>> values;
  edits.ForRecord(record, [&values](uint32_t field, const std::string& value) { values.emplace_back(field, value); });
  return values;
}

}  // namespace

// Values are kept per record and field: a record's values come in field order
// and never include a neighbour's, also at the ends of the number ranges; a
// set tells what the field held, and taking a value away gives the value read.
TEST(FieldEdits, KeepsEachRecordsValuesApartAndTellsWhatWasThere) {
  TFieldEdits edits;
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(edits.Set(7, 5, "-12.5"), std::nullopt);
  EXPECT_EQ(edits.Set(7, 3, "000010"), std::nullopt);
  EXPECT_EQ(edits.Set(6, UINT32_MAX, "last field of the record before"), std::nullopt);
  EXPECT_EQ(edits.Set(8, 0, "first field of the record after"), std::nullopt);
  EXPECT_EQ(edits.Set(UINT32_MAX, 0, "the last record"), std::nullopt);
  EXPECT_EQ(edits.Set(7, 5, ""), std::optional<std::string>("-12.5"));  // emptied: a value too

  using TValues = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(ValuesOf(edits, 7), (TValues{{3, "000010"}, {5, ""}}));
  EXPECT_EQ(ValuesOf(edits, UINT32_MAX), (TValues{{0, "the last record"}}));
  ASSERT_NE(edits.Find(7, 5), nullptr);
  EXPECT_EQ(*edits.Find(7, 5), "");
  EXPECT_EQ(edits.Find(7, 4), nullptr);

  EXPECT_EQ(edits.Set(7, 3, std::nullopt), std::optional<std::string>("000010"));
  EXPECT_EQ(edits.Find(7, 3), nullptr);
  EXPECT_EQ(edits.Set(7, 3, std::nullopt), std::nullopt);
  EXPECT_EQ(edits.size(), 4u);
}

// A copy of a record takes the source's values and loses its own; the source
// keeps its values, and a copy onto the last record number stays in range.
TEST(FieldEdits, CopyRecordGivesTheCopyExactlyTheSourcesValues) {
  TFieldEdits edits;
  edits.Set(1, 2, "A");
  edits.Set(1, 9, "B");
  edits.Set(4, 7, "old value of the target");
  edits.Set(5, 1, "the next record's");
  edits.CopyRecord(1, 4);
  using TValues = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(ValuesOf(edits, 4), (TValues{{2, "A"}, {9, "B"}}));
  EXPECT_EQ(ValuesOf(edits, 1), (TValues{{2, "A"}, {9, "B"}}));
  EXPECT_EQ(ValuesOf(edits, 5), (TValues{{1, "the next record's"}}));
  edits.CopyRecord(5, UINT32_MAX);
  EXPECT_EQ(ValuesOf(edits, UINT32_MAX), (TValues{{1, "the next record's"}}));
  edits.CopyRecord(2, 1);  // a record without values: the copy has none either
  EXPECT_TRUE(ValuesOf(edits, 1).empty());
}

// Marks and stops of a comparison: the real ORDERS01 file against edited
// copies; what each side marks, and the order in which a view steps through
// the places that differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "diffmarks.h"
#include "idocbuilder.h"
#include "textlines.h"
#include "scratchfolder.h"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;
const std::string kOrders = (kSapidoc / "ORDERS.idoc").string();
const std::string kOrdersPar = (kSapidoc / "ORDERS01.par").string();

using test::TLines;

TLines Lines(const std::string& text) { return test::CrLfLines(text); }
std::string Join(const TLines& lines) { return test::JoinCrLf(lines); }

// A stop as "record" or "record:FIELD".
std::string StopText(const TIDoc& doc, const TDiffStop& stop) {
  std::string text = std::to_string(stop.Record);
  if (stop.Field >= 0) text += ":" + doc.Records(static_cast<int32_t>(stop.Record)).FieldName(stop.Field);
  return text;
}

std::vector<std::string> StopTexts(const TIDoc& doc, const TDiffMarks& marks, TDiffSide side) {
  std::vector<std::string> texts;
  for (const TDiffStop& stop : marks.Stops(side)) texts.push_back(StopText(doc, stop));
  return texts;
}

struct TCase {
  const char* name;
  std::function<void(TLines&)> edit;
  std::vector<std::string> stopsA;
  std::vector<std::string> stopsB;
};

const TCase kCases[] = {
    {"Itself", [](TLines&) {}, {}, {}},
    // Two fields of one partner and one of a header segment: the stops come in
    // record order, fields in their order in the record, whatever the report's order.
    {"FieldsChanged",
     [](TLines& l) {
       test::Put(l[8], 84, 4, "9999");
       test::Put(l[8], 67, 4, "4711");
       test::Put(l[1], 64, 3, "EUR");
     },
     {"1:ACTION", "8:PARTN", "8:LIFNR"},
     {"1:ACTION", "8:PARTN", "8:LIFNR"}},
    // A segment only A has is one stop on A's side, none on B's.
    {"SegmentRemoved", [](TLines& l) { l.erase(l.begin() + 6); }, {"6"}, {}},
    {"SegmentAdded",
     [](TLines& l) {
       std::string added = l[9];
       test::Put(added, 64, 3, "002");
       l.insert(l.begin() + 10, added);
     },
     {},
     {"10"}},
    // Reordered qualified segments pair by qualifier: nothing to mark.
    {"PartnersReordered", [](TLines& l) { std::swap(l[7], l[8]); }, {}, {}},
};

class Marks : public ::testing::TestWithParam<TCase> {};

TEST_P(Marks, StopsFollowRecordAndFieldOrder) {
  const TCase& c = GetParam();
  test::TLoaded loaded({kOrdersPar});
  TLines lines = Lines(test::ReadBytes(kOrders));
  ASSERT_EQ(lines.size(), 21u);
  c.edit(lines);
  const test::TScratchFolder scratch;
  const std::unique_ptr<TIDoc> a = loaded.Set->ReadIDocFile(kOrders);
  const std::unique_ptr<TIDoc> b = loaded.Set->ReadIDocFile(scratch.Write("b.idoc", Join(lines)));
  std::vector<TDifference> found;
  DiffDocuments(*a, *b, loaded.Types, {}, [&](const TDifference& d) { found.push_back(d); });
  const size_t count = found.size();
  const TDiffMarks marks(*a, *b, std::move(found));
  EXPECT_EQ(marks.Differences().size(), count);
  EXPECT_EQ(StopTexts(*a, marks, TDiffSide::A), c.stopsA);
  EXPECT_EQ(StopTexts(*b, marks, TDiffSide::B), c.stopsB);
  // Every stop names a difference of its own record, and its field differs.
  for (const TDiffSide side : {TDiffSide::A, TDiffSide::B}) {
    for (const TDiffStop& stop : marks.Stops(side)) {
      ASSERT_LT(stop.Difference, marks.Differences().size());
      const TDifference& d = marks.Differences()[stop.Difference];
      EXPECT_EQ(side == TDiffSide::A ? d.RecordA : d.RecordB, stop.Record);
      ASSERT_NE(marks.Mark(side, stop.Record), nullptr);
      if (stop.Field >= 0) {
        EXPECT_TRUE(marks.FieldDiffers(side, stop.Record, stop.Field));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OrdersFile, Marks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// Marks of a changed record name only its differing fields; a record only one
// side has differs in every field; stepping goes on from any place, not only
// from a stop, and ends at either end.
TEST(Marks, MarkFieldsAndStepFromAnyPlace) {
  test::TLoaded loaded({kOrdersPar});
  TLines lines = Lines(test::ReadBytes(kOrders));
  TLines edited = lines;
  test::Put(edited[8], 67, 4, "4711");
  test::Put(edited[3], 67, 3, "ABC");
  edited.erase(edited.begin() + 12);
  const test::TScratchFolder scratch;
  const std::unique_ptr<TIDoc> a = loaded.Set->ReadIDocFile(kOrders);
  const std::unique_ptr<TIDoc> b = loaded.Set->ReadIDocFile(scratch.Write("b.idoc", Join(edited)));
  std::vector<TDifference> found;
  DiffDocuments(*a, *b, loaded.Types, {}, [&](const TDifference& d) { found.push_back(d); });
  const TDiffMarks marks(*a, *b, std::move(found));

  const int32_t partn = a->Records(8).IndexOfField("PARTN");
  const int32_t parvw = a->Records(8).IndexOfField("PARVW");
  ASSERT_GE(partn, 0);
  ASSERT_NE(marks.Mark(TDiffSide::A, 8), nullptr);
  EXPECT_EQ(marks.Mark(TDiffSide::A, 8)->Kind, TDiffKind::Changed);
  EXPECT_TRUE(marks.FieldDiffers(TDiffSide::A, 8, partn));
  EXPECT_FALSE(marks.FieldDiffers(TDiffSide::A, 8, parvw));
  EXPECT_EQ(marks.Mark(TDiffSide::A, 7), nullptr);
  ASSERT_NE(marks.Mark(TDiffSide::A, 12), nullptr);
  EXPECT_EQ(marks.Mark(TDiffSide::A, 12)->Kind, TDiffKind::Removed);
  EXPECT_TRUE(marks.FieldDiffers(TDiffSide::A, 12, 0));

  const std::vector<std::string> stops = StopTexts(*a, marks, TDiffSide::A);
  ASSERT_EQ(stops.size(), 3u);
  struct TStep {
    int64_t record;
    int32_t field;
    bool forward;
    const char* expected;  // null: none
  };
  const TStep steps[] = {
      {-1, -1, true, stops[0].c_str()},     // from before everything
      {0, -1, true, stops[0].c_str()},      // from a record without difference
      {3, -1, true, stops[0].c_str()},      // from the record of a field stop
      {8, partn, true, "12"},               // from a stop
      {8, partn, false, stops[0].c_str()},  // back from a stop
      {12, -1, true, nullptr},              // past the last
      {3, -1, false, nullptr},              // before the first
      {20, 5, false, "12"},                 // back from the end
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(std::to_string(s.record) + "/" + std::to_string(s.field) + (s.forward ? " forward" : " back"));
    const TDiffStop* stop = marks.Step(TDiffSide::A, s.record, s.field, s.forward);
    if (!s.expected) {
      EXPECT_EQ(stop, nullptr);
    } else {
      ASSERT_NE(stop, nullptr);
      EXPECT_EQ(StopText(*a, *stop), s.expected);
    }
  }
}

}  // namespace

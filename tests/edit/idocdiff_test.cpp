// Comparing IDocs: a real ORDERS01 file against edited copies of itself, with
// and without its IDoc type. Each case is compared twice, with both files read
// in full and with the second read one IDoc at a time; both must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "idocbuilder.h"
#include "textlines.h"
#include "idocdiff.h"
#include "scratchfolder.h"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

// The flat ORDERS file and its structure file come from the directory the build passes in; every
// case below edits a copy of these same 21 lines.
const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;
const std::string kOrders = (kSapidoc / "ORDERS.idoc").string();
const std::string kOrdersPar = (kSapidoc / "ORDERS01.par").string();

using test::TLines;

TLines Lines(const std::string& text) { return test::CrLfLines(text); }
std::string Join(const TLines& lines) { return test::JoinCrLf(lines); }

// Renders a difference as one comparable line, for example "changed #1 8/8 E1EDKA1[PARVW=WE] PARTN
// [] [4711]". The record numbers are zero-based line indexes, so l[8] is record 8, and -1 stands
// for the side that lacks the record.
std::string Shown(const TDifference& d) {
  return std::string(DiffKindName(d.Kind)) + " " + d.IDoc + " " + std::to_string(d.RecordA) + "/" +
         std::to_string(d.RecordB) + " " + d.Segment + " " + d.Field + " [" + d.A + "] [" + d.B + "]";
}

struct TCase {
  const char* name;
  std::function<void(TLines&)> edit;
  bool withType;
  TDiffOptions options;
  // Every difference expected, as Shown writes it; or, with `kinds`, only
  // their kinds, records and segment paths checked (for a whole segment).
  std::vector<std::string> expected;
  // When set, `expected` is ignored and each difference is checked for this kind, for `recordA`,
  // for `recordB` and for a `segment` prefix.
  const char* onlyKind = nullptr;
  int64_t recordA = -1;
  // Values of -1 or higher are compared exactly. -2 skips the per-difference check and instead
  // checks where a whole added IDoc starts and ends in B.
  int64_t recordB = -1;
  const char* segment = nullptr;
};

// The options are given positionally: a flag left false, a map from a segment to its key fields,
// and the fields to ignore. Ignoring "partn" hides a change to PARTN, so the ignore list's case
// does not matter. With the type, reordered qualified segments pair by qualifier and report
// nothing.
const TCase kCases[] = {
    {"Itself", [](TLines&) {}, true, {}, {}},
    {"OneField",
     [](TLines& l) { test::Put(l[8], 67, 4, "4711"); },
     true,
     {},
     {"changed #1 8/8 E1EDKA1[PARVW=WE] PARTN [] [4711]"}},
    {"OneFieldIgnored", [](TLines& l) { test::Put(l[8], 67, 4, "4711"); }, true, {false, {}, {"partn"}}, {}},
    {"QualifiedSegmentsReordered", [](TLines& l) { std::swap(l[2], l[3]); }, true, {}, {}},
    {"PartnersReordered", [](TLines& l) { std::swap(l[7], l[8]); }, true, {}, {}},
    {"ReorderedWithoutTypeIsPairedInRecordOrder",
     [](TLines& l) { std::swap(l[2], l[3]); },
     false,
     {},
     {"changed #1 2/2 E1EDK14(1) SEGNUM [000002] [000003]", "changed #1 2/2 E1EDK14(1) QUALF [014] [009]",
      "changed #1 2/2 E1EDK14(1) ORGID [0001] [001]", "changed #1 3/3 E1EDK14(2) SEGNUM [000003] [000002]",
      "changed #1 3/3 E1EDK14(2) QUALF [009] [014]", "changed #1 3/3 E1EDK14(2) ORGID [001] [0001]"}},
    {"KeyPairsWithoutType", [](TLines& l) { std::swap(l[2], l[3]); }, false, {false, {{"E1EDK14", {"QUALF"}}}, {}}, {}},
    {"SegmentRemoved", [](TLines& l) { l.erase(l.begin() + 6); }, true, {}, {}, "removed", 6, -1, "E1EDK03[IDDAT=012]"},
    {"SegmentAdded",
     [](TLines& l) {
       // Copies record 9 (an E1EDK02) and gives the copy qualifier 002. Inserted as record 10, it
       // becomes a segment only B has.
       std::string added = l[9];
       test::Put(added, 64, 3, "002");
       l.insert(l.begin() + 10, added);
     },
     true,
     {},
     {},
     "added",
     -1,
     10,
     "E1EDK02[QUALF=002]"},
    {"IDocAdded",
     [](TLines& l) {
       // Inserting a vector's own range into itself breaks insert's precondition, so the lines are
       // copied first; the result is two identical IDocs.
       const TLines copy = l;
       l.insert(l.end(), copy.begin(), copy.end());
     },
     true,
     {},
     {},
     "added",
     -1,
     -2,
     nullptr},
};

class Diff : public ::testing::TestWithParam<TCase> {};

TEST_P(Diff, ReportsWhatDiffersAndOnlyThat) {
  const TCase& c = GetParam();
  test::TLoaded loaded({kOrdersPar});
  // With an empty type set, records are paired in record order, and no qualifier or DOCNUM decides
  // the pairing.
  const TIDocTypes none;
  const TIDocTypes& types = c.withType ? loaded.Types : none;
  TLines lines = Lines(test::ReadBytes(kOrders));
  // The edits use fixed line indexes and columns, so they hold only for the unedited 21-line file.
  ASSERT_EQ(lines.size(), 21u);
  c.edit(lines);
  const test::TScratchFolder scratch;
  const std::string bPath = scratch.Write("b.idoc", Join(lines));
  const std::unique_ptr<TIDoc> a = loaded.Set->ReadIDocFile(kOrders);
  const std::unique_ptr<TIDoc> b = loaded.Set->ReadIDocFile(bPath);
  std::vector<std::string> whole;
  const int64_t count =
      DiffDocuments(*a, *b, types, c.options, [&](const TDifference& d) { whole.push_back(Shown(d)); });
  // The returned count must equal the number of callbacks.
  EXPECT_EQ(count, static_cast<int64_t>(whole.size()));
  std::vector<std::string> streamed;
  std::vector<TDifference> found;
  std::unique_ptr<TIDoc> read;
  DiffWithFile(
      *a, *loaded.Set, bPath, types, c.options,
      [&](const TDifference& d) {
        streamed.push_back(Shown(d));
        found.push_back(d);
      },
      read);
  // Reading B one IDoc at a time must report the same differences in the same order.
  EXPECT_EQ(streamed, whole);
  if (c.onlyKind == nullptr) {
    EXPECT_EQ(whole, c.expected);
    return;
  }
  ASSERT_FALSE(found.empty());
  for (const TDifference& d : found) {
    SCOPED_TRACE(Shown(d));
    EXPECT_STREQ(DiffKindName(d.Kind), c.onlyKind);
    EXPECT_EQ(d.RecordA, c.recordA);
    // At -2 this check is skipped, because an added IDoc's records each have their own number in
    // B.
    if (c.recordB >= -1) {
      EXPECT_EQ(d.RecordB, c.recordB);
    }
    if (c.segment != nullptr) {
      EXPECT_EQ(d.Segment.substr(0, std::string(c.segment).size()), c.segment);
    }
    // An added difference carries its value in B and the others carry it in A; that value must
    // never be blank.
    EXPECT_FALSE((d.Kind == TDiffKind::Added ? d.B : d.A).empty()) << "a blank value reported";
  }
  // B holds two copies of the 21 lines, indexes 0 to 41, so the second IDoc spans 21 to 41.
  if (c.recordB == -2) {
    // A whole IDoc only B has: every non-blank field of its 21 records, B's records 21 to 41.
    EXPECT_EQ(found.front().IDoc, "#2");
    EXPECT_EQ(found.front().RecordB, 21);
    EXPECT_EQ(found.back().RecordB, 41);
  }
}

INSTANTIATE_TEST_SUITE_P(OrdersFile, Diff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

TEST(DiffByDocnum, PairsIDocsByDocnumWhateverTheirOrder) {
  test::TLoaded loaded({kOrdersPar});
  TLines first = Lines(test::ReadBytes(kOrders));
  TLines second = first;
  // DOCNUM is the 16 characters from column 14 of the control record; the second IDoc also gets a
  // new partner number.
  test::Put(first[0], 14, 16, "0000000000000001");
  test::Put(second[0], 14, 16, "0000000000000002");
  test::Put(second[8], 67, 4, "4711");
  TLines ab = first;
  ab.insert(ab.end(), second.begin(), second.end());
  TLines ba = second;
  ba.insert(ba.end(), first.begin(), first.end());
  const test::TScratchFolder scratch;
  const std::unique_ptr<TIDoc> a = loaded.Set->ReadIDocFile(scratch.Write("ab.idoc", Join(ab)));
  const std::unique_ptr<TIDoc> b = loaded.Set->ReadIDocFile(scratch.Write("ba.idoc", Join(ba)));
  std::vector<std::string> found;
  TDiffOptions options;
  options.ByDocnum = true;
  // Paired by DOCNUM, ab's first IDoc meets ba's second copy of the same IDoc, so nothing differs.
  DiffDocuments(*a, *b, loaded.Types, options, [&](const TDifference& d) { found.push_back(Shown(d)); });
  EXPECT_TRUE(found.empty()) << found.front();
  // Paired by position, each pair differs in DOCNUM and in PARTN, which gives 2 times 2 = 4
  // differences.
  options.ByDocnum = false;
  DiffDocuments(*a, *b, loaded.Types, options, [&](const TDifference& d) { found.push_back(Shown(d)); });
  EXPECT_EQ(found.size(), 4u);  // DOCNUM and PARTN, in each of the two IDocs paired in order
}

}  // namespace

// Progress of the loops the window runs as long commands (compare, replace,
// CSV export): one run started with its total, one unit for each record up to
// that total, and the same results as without a callback; an exception the
// callback throws ends the work at that unit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "csvexport.h"
#include "fieldselect.h"
#include "idocbuilder.h"
#include "idocdiff.h"
#include "scratchfolder.h"
#include "textlines.h"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;

// A: the example IDoc three times. B: its first two, the second with another
// partner number, so that the comparison pairs IDocs, finds a difference and
// has an IDoc of A left without partner.
struct TFiles {
  test::TLoaded loaded{{(kSapidoc / "ORDERS01.par").string()}};
  test::TScratchFolder scratch;
  std::unique_ptr<TIDoc> a;
  std::unique_ptr<TIDoc> b;
  TFiles() {
    const std::string one = test::ReadBytes((kSapidoc / "ORDERS.idoc").string());
    test::TLines second = test::CrLfLines(one);
    test::Put(second[8], 67, 4, "4711");
    a = loaded.Set->ReadIDocFile(scratch.Write("a.idoc", one + one + one));
    b = loaded.Set->ReadIDocFile(scratch.Write("b.idoc", one + test::JoinCrLf(second)));
  }
};

struct TCase {
  const char* name;
  // The work's result as text, with `onProgress` handed to it.
  std::function<std::string(TFiles&, const TIDocProgressEvent&)> run;
  std::function<int64_t(const TFiles&)> total;
};

const TCase kCases[] = {
    {"Compare",
     [](TFiles& f, const TIDocProgressEvent& onProgress) {
       std::string shown;
       DiffDocuments(
           *f.a, *f.b, f.loaded.Types, {},
           [&](const TDifference& d) { shown += d.IDoc + " " + d.Segment + " " + d.Field + " " + d.B + ";"; },
           onProgress);
       return shown;
     },
     [](const TFiles& f) { return static_cast<int64_t>(f.a->Count()) + f.b->Count(); }},
    {"PlanChanges",
     [](TFiles& f, const TIDocProgressEvent& onProgress) {
       std::string shown;
       for (const TFieldChange& c :
            PlanChanges(*f.b, {ParseAssignment("E1EDKA1[PARVW=WE].PARTN=99")}, {}, false, onProgress))
         shown += std::to_string(c.Record) + "." + std::to_string(c.Field) + "=" + c.Value + ";";
       return shown;
     },
     [](const TFiles& f) { return static_cast<int64_t>(f.b->Count()); }},
    {"CsvLong",
     [](TFiles& f, const TIDocProgressEvent& onProgress) {
       std::string csv;
       const auto exporter = MakeLongCsvExport([&](std::string_view text) { return csv.append(text), true; });
       exporter->Document("b.idoc", *f.b, onProgress);
       EXPECT_TRUE(exporter->Finish());
       return csv;
     },
     [](const TFiles& f) { return static_cast<int64_t>(f.b->Count()); }},
    {"CsvSegment",
     [](TFiles& f, const TIDocProgressEvent& onProgress) {
       std::string csv;
       const auto exporter = MakeSegmentCsvExport([&](std::string_view text) { return csv.append(text), true; },
                                                  "E1EDKA1", f.loaded.Types, *f.loaded.Set);
       exporter->Document("a.idoc", *f.a, onProgress);
       EXPECT_TRUE(exporter->Finish());
       return csv;
     },
     [](const TFiles& f) { return static_cast<int64_t>(f.a->Count()); }},
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class Progress : public ::testing::TestWithParam<TCase> {};

TEST_P(Progress, ReachesItsTotalWithTheSameResult) {
  const TCase& c = GetParam();
  TFiles files;
  ASSERT_EQ(files.a->Count(), 63);
  const std::string plain = c.run(files, {});
  ASSERT_FALSE(plain.empty());
  int starts = 0;
  int64_t total = -1;
  int64_t units = 0;
  const std::string reported = c.run(files, [&](int64_t step, int64_t all) {
    if (step < 0) {
      ++starts;
      total = all;
    } else {
      EXPECT_EQ(starts, 1) << "a unit before the run started";
      units += step;
    }
  });
  EXPECT_EQ(reported, plain);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(total, c.total(files));
  EXPECT_EQ(units, total);
}

TEST_P(Progress, AnExceptionOfTheCallbackEndsTheWorkThere) {
  const TCase& c = GetParam();
  TFiles files;
  const int64_t stopAt = c.total(files) / 2;
  int64_t units = 0;
  EXPECT_THROW((void)c.run(files,
                           [&](int64_t step, int64_t) {
                             if (step >= 0 && (units += step) == stopAt) throw ECancelled();
                           }),
               ECancelled);
  EXPECT_EQ(units, stopAt);
  // The documents the work read from are as they were: a second run gives the full result.
  EXPECT_EQ(c.run(files, {}), [&] {
    TFiles fresh;
    return c.run(fresh, {});
  }());
}

INSTANTIATE_TEST_SUITE_P(Edit, Progress, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

}  // namespace

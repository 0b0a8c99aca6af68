// The syntax check over small IDocs built from real structure files, one fault
// planted in each, and renumbering of real files that SAP would reject.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "idocbuilder.h"
#include "scratchfolder.h"
#include "syntaxcheck.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::TIDocPlan;
using test::TSeg;

// Root of the real structure and IDoc files; every test that reads from it is skipped when the
// folder does not exist, so the suite still runs without that data.
const fs::path kRealData = VARNEL_REALDATA_DIR;
// Folder of the suite's own files, such as structure/mini.par used by Mini.
const fs::path kData = VARNEL_TEST_DATA_DIR;

// One IDoc to build: the structure files loaded for it and the plan its text is written from. Each
// case gets a fresh one from a factory, changes it, then writes it.
struct TBase {
  std::vector<std::string> Pars;
  TIDocPlan Plan;
};

// A valid ORDERS05 with seven data segments, records 2 to 8 after the control record: E2EDK01005,
// E2EDK14, E2EDKA1003, E2EDKA3 below it, then E2EDP01011 with E2EDP20002 and E2EDP19003 below it.
// The cases reach into this order through At.
TBase Orders05() {
  return {{(kRealData / "go-idoc2txt/orders05.par").string()},
          {"ORDERS05",
           {{"E2EDK01005", "", 1, "004"},
            {"E2EDK14", "", 2, "012ABCD"},
            {"E2EDKA1003", "", 2, "AG "},
            {"E2EDKA3", "E2EDKA1003", 3},
            {"E2EDP01011", "", 2},
            {"E2EDP20002", "E2EDP01011", 3},
            {"E2EDP19003", "E2EDP01011", 3}}}};
}

// A valid DELVRY03, records 2 to 10: E2EDL20004 holds E2EDL28, which holds E2EDL30 (record 5) with
// two E2EDL32 groups, the first with E2EDL45000 (record 7) below it; the second E2EDL32 is record
// 8.
TBase Delvry03() {
  return {{(kRealData / "go-idoc2txt/delvry03.par").string()},
          {"DELVRY03",
           {{"E2EDL20004", "", 2},
            {"E2EDL22001", "E2EDL20004", 3},
            {"E2EDL28", "E2EDL20004", 3},
            {"E2EDL30", "E2EDL28", 4},
            {"E2EDL32", "E2EDL30", 5},
            {"E2EDL45000", "E2EDL32", 6},
            {"E2EDL32", "E2EDL30", 5},
            {"E2EDL24007", "E2EDL20004", 3},
            {"E2EDL24007", "E2EDL20004", 3}}}};
}

// The smallest valid ORDERS01: one header segment whose leading "004" is the value the
// ValueNotFixed case replaces.
TBase Orders01() {
  return {{(kRealData / "sapidoc/ORDERS01.par").string()}, {"ORDERS01", {{"E2EDK01005", "", 1, "004"}}}};
}

// A type of our own with typed fields: ACTION (fixed values), DATUM (DATS),
// UZEIT (TIMS), MENGE (DEC, 15), POSNR (NUMC, 6).
TBase Mini() {
  // The head data lays the fields end to end: ACTION at 0..2, DATUM at 3..10 (20240229, a leap
  // day), UZEIT at 11..16, MENGE at 17..31 (15 characters) and POSNR at 32..37; the Value cases
  // overwrite exactly these offsets.
  return {{(kData / "structure/mini.par").string()},
          {"ZMINI01",
           {{"Z2HEAD000", "", 1,
             "00420240229235959"
             "12.50-         "
             "000010"},
            {"Z2ITEM000", "", 1, "MAT-1"},
            {"Z2NOTE000", "Z2ITEM000", 2, "first note"}}}};
}

// One case: a base IDoc, one fault planted into it, and the single finding expected for it.
struct TCase {
  const char* name;
  std::function<TBase()> base;
  std::function<void(TBase&)> plant;
  const char* code;  // nullptr: no finding at all
  int record;        // of the one finding
  // Part of the expected message; it only has to occur somewhere in the finding's message.
  const char* says;
};

// Maps a 1-based record number to its plan segment: record 2 is Segs[0], so record must lie
// between 2 and Segs.size() + 1.
TSeg& At(TBase& b, size_t record) { return b.Plan.Segs[record - 2]; }  // record 1 is the control record

// Record numbers count the control record as 1, so a fault in Segs[i] is reported at record i + 2,
// and an inserted or erased segment shifts every later record; erasing Segs[4] of DELVRY03 moves
// E2EDL45000 from record 7 to 6.
const TCase kCases[] = {
    {"Orders05Valid", Orders05, [](TBase&) {}, nullptr, 0, ""},
    {"Delvry03Valid", Delvry03, [](TBase&) {}, nullptr, 0, ""},
    {"Orders01Valid", Orders01, [](TBase&) {}, nullptr, 0, ""},
    {"MiniValid", Mini, [](TBase&) {}, nullptr, 0, ""},
    {"NoType", Orders05, [](TBase& b) { b.Plan.Idoctyp = "ORDERS99"; }, "no-type", 1, "ORDERS99"},
    {"ControlWithoutBasicType", Orders05, [](TBase& b) { b.Plan.Idoctyp = ""; }, "control", 1, "IDOCTYP is empty"},
    {"ControlExtensionOfAnotherType", Orders05,
     [](TBase& b) {
       // The extension's own structure file is loaded too, so the finding is the mismatch of basic
       // types and not an unknown extension.
       b.Pars.push_back((kRealData / "go-idoc2txt/_-rb04_-yp3_invoic02_xml.par").string());
       b.Plan.Cimtyp = "/RB04/YP3_INVOIC02_XML";
     },
     "control", 1, "extends basic type INVOIC02, not IDOCTYP ORDERS05"},
    {"UnknownSegment", Orders05, [](TBase& b) { At(b, 3).Name = "Z2UNKNOWN"; }, "unknown-segment", 3,
     "Z2UNKNOWN is not a segment of IDoc type ORDERS05"},
    {"OrderItemSegmentInTheHeader", Orders05,
     [](TBase& b) {
       // An item segment without parent replaces E2EDK14, so it follows the header segment
       // directly at the top level.
       At(b, 3) = {"E2EDP20002", "", 3};
     },
     "order", 3, "E2EDP20002 may not follow E2EDK01005 here: it belongs below E2EDP01 (group 3)"},
    {"OrderBackwards", Orders05, [](TBase& b) { std::swap(At(b, 3), At(b, 4)); }, "order", 4,
     "E2EDK14 may not follow E2EDKA1003 here: E2EDK14 comes before E2EDKA1"},
    {"OrderMemberWithoutItsNestedHead", Delvry03, [](TBase& b) { b.Plan.Segs.erase(b.Plan.Segs.begin() + 4); }, "order",
     6, "E2EDL45000 may not follow E2EDL30 here: it belongs below E2EDL32 (group 12)"},
    {"MissingMandatoryHeader", Orders05,
     [](TBase& b) {
       // Records 2 and 3 become E2EDK14 and E2EDK03, so E2EDK01 no longer appears at the top level
       // and the finding lands on record 2.
       At(b, 2) = {"E2EDK14", "", 2};
       At(b, 3) = {"E2EDK03", "", 2};
     },
     "missing", 2, "Mandatory segment E2EDK01 is missing at the top level"},
    {"MissingMandatoryGroup", Delvry03, [](TBase& b) { b.Plan.Segs.clear(); }, "missing", 1,
     "Mandatory group 1 (E2EDL20) is missing"},
    {"TooManyRepetitions", Orders05,
     [](TBase& b) {
       // Twelve E2EDK14 inserted after the header give thirteen in a row; the thirteenth, the
       // original one, now sits at Segs[13], which is record 15.
       for (int i = 0; i < 12; ++i) b.Plan.Segs.insert(b.Plan.Segs.begin() + 1, TSeg{"E2EDK14", "", 2});
     },
     "too-many", 15, "segment E2EDK14 occurs more than 12 times"},
    {"TooManyNestedGroups", Delvry03,
     [](TBase& b) {
       // Eight E2EDL32 inserted before the second one give ten below E2EDL30 (record 5); the
       // tenth, the original second one, moves to Segs[14], record 16, and is the one reported.
       for (int i = 0; i < 8; ++i) b.Plan.Segs.insert(b.Plan.Segs.begin() + 6, TSeg{"E2EDL32", "E2EDL30", 5});
     },
     "too-many", 16, "group 12 (E2EDL32) occurs more than 9 times below E2EDL30 of record 5"},
    {"Segnum", Orders05, [](TBase& b) { At(b, 4).Segnum = "000009"; }, "segnum", 4, "'000009' should be 000003"},
    {"Psgnum", Orders05, [](TBase& b) { At(b, 5).Psgnum = "000002"; }, "psgnum", 5,
     "'000002' should be 000003, for its parent E2EDKA1 (record 4"},
    {"PsgnumInNestedGroup", Delvry03, [](TBase& b) { At(b, 8).Psgnum = "000005"; }, "psgnum", 8, "should be 000004"},
    {"Hlevel", Delvry03, [](TBase& b) { At(b, 7).Hlevel = "05"; }, "hlevel", 7, "'05' should be 06"},
    {"Docnum", Orders05, [](TBase& b) { At(b, 6).Docnum = "0000000000000043"; }, "docnum", 6,
     "'0000000000000043' differs from the control record's '0000000000000042'"},
    {"ValueNotFixed", Orders01, [](TBase& b) { At(b, 2).Data = "009"; }, "value", 2,
     "ACTION '009' is not one of its fixed values"},
    {"ValueNotADate", Mini, [](TBase& b) { At(b, 2).Data.replace(3, 8, "20230229"); }, "value", 2, "is not a date"},
    {"ValueNotATime", Mini, [](TBase& b) { At(b, 2).Data.replace(11, 6, "246000"); }, "value", 2, "is not a time"},
    {"ValueNotADecimal", Mini, [](TBase& b) { At(b, 2).Data.replace(17, 6, "1.2.3 "); }, "value", 2,
     "is not a decimal"},
    {"ValueNotNumc", Mini, [](TBase& b) { At(b, 2).Data.replace(32, 6, "00 1A "); }, "value", 2, "digits only"},
    {"TooLong", Orders05, [](TBase& b) { At(b, 3).Data = std::string(200, ' ') + "stray"; }, "too-long", 3,
     "up to position 268, beyond the end of E2EDK14's fields at 101"},
};

// Runs every entry of kCases as its own test, named by the case.
class SyntaxCheck : public ::testing::TestWithParam<TCase> {};

// The builder writes the file and the loaded set reads it back, so planted faults pass through the
// same reader as real files.
TEST_P(SyntaxCheck, FindsThePlantedFaultAndNothingElse) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  const TCase& c = GetParam();
  TBase base = c.base();
  c.plant(base);
  // Loads the case's structure files; Set reads the IDoc file and Types is what CheckDocument
  // checks against.
  test::TLoaded loaded(base.Pars);
  const test::TScratchFolder scratch;
  const std::string path = scratch.Write(c.name, test::IDocText(*loaded.Set, base.Plan));
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(path);
  const TCheckResult result = CheckDocument(*doc, loaded.Types);
  ASSERT_EQ(result.IDocs.size(), 1u);
  const TIDocFindings& idoc = result.IDocs[0];
  EXPECT_EQ(idoc.Record, 1);
  EXPECT_EQ(idoc.Docnum, "0000000000000042");
  std::string all;
  for (const TFinding& f : idoc.Findings)
    all += std::to_string(f.Record) + " " + std::string(CodeName(f.Code)) + ": " + f.Message + "\n";
  if (c.code == nullptr) {
    EXPECT_TRUE(idoc.Findings.empty()) << all;
    return;
  }
  // Exactly one finding: any further finding, even one that follows from the planted fault, fails
  // here, and the streamed list shows them all.
  ASSERT_EQ(idoc.Findings.size(), 1u) << all;
  const TFinding& f = idoc.Findings[0];
  EXPECT_EQ(CodeName(f.Code), c.code);
  EXPECT_EQ(f.Record, c.record);
  // The severity stored on the finding must agree with the one its code maps to.
  EXPECT_EQ(f.Severity, SeverityOf(f.Code));
  EXPECT_NE(f.Message.find(c.says), std::string::npos) << f.Message;
  // The totals count the single finding once, whatever its severity.
  EXPECT_EQ(result.Errors + result.Warnings, 1);
}

INSTANTIATE_TEST_SUITE_P(Structure, SyntaxCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two IDocs in one file: the first with a PSGNUM fault, the second with its own DOCNUM and a
// renamed first segment; each IDoc must be reported with its start record, number and type, and a
// finding with its segment, SEGNUM and field.
TEST(SyntaxCheckFindings, NameTheRecordItsSegmentFieldAndIDocs) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  TBase base = Orders05();
  test::TLoaded loaded(base.Pars);
  // Copied before the fault below is planted, so the second IDoc keeps the valid PSGNUM.
  TIDocPlan second = base.Plan;
  At(base, 5).Psgnum = "000002";
  second.Docnum = "0000000000000077";
  for (TSeg& s : second.Segs) s.Docnum = "0000000000000077";
  // Renaming the header segment gives two findings in this IDoc: the unknown segment and the
  // mandatory E2EDK01 it replaced.
  second.Segs[0].Name = "Z2UNKNOWN";
  const test::TScratchFolder scratch;
  const std::string path =
      scratch.Write("two", test::IDocText(*loaded.Set, base.Plan) + test::IDocText(*loaded.Set, second));
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(path);
  const TCheckResult result = CheckDocument(*doc, loaded.Types);
  ASSERT_EQ(result.IDocs.size(), 2u);
  ASSERT_EQ(result.IDocs[0].Findings.size(), 1u);
  const TFinding& psg = result.IDocs[0].Findings[0];
  EXPECT_EQ(psg.Segment, "E2EDKA3");
  EXPECT_EQ(psg.Segnum, "000004");
  EXPECT_EQ(psg.Field, "PSGNUM");
  EXPECT_EQ(result.IDocs[1].Docnum, "0000000000000077");
  EXPECT_EQ(result.IDocs[1].Idoctyp, "ORDERS05");
  // The first IDoc fills records 1 to 8, so the second one's control record is record 9 and its
  // renamed segment record 10.
  EXPECT_EQ(result.IDocs[1].Record, 9);
  // Without its mandatory E2EDK01 the second IDoc lacks a segment as well.
  std::string all;
  for (const TFinding& f : result.IDocs[1].Findings) all += std::string(CodeName(f.Code)) + ": " + f.Message + "\n";
  ASSERT_EQ(result.IDocs[1].Findings.size(), 2u) << all;
  EXPECT_EQ(result.IDocs[1].Findings[0].Code, TFindingCode::UnknownSegment);
  EXPECT_EQ(result.IDocs[1].Findings[0].Record, 10);
  EXPECT_TRUE(result.IDocs[1].Findings[0].Field.empty());
  EXPECT_EQ(result.IDocs[1].Findings[1].Code, TFindingCode::Missing);
  // Three errors: PSGNUM in the first IDoc, unknown and missing segment in the second.
  EXPECT_EQ(result.Errors, 3);
}

// --- one fault, one finding: numbering findings that follow from another
// error are summed up; a blank SEGNUM among numbered records is found.

// The file text of `plan` with the record `record` (from 1) left out.
std::string Without(const std::string& text, size_t record) {
  // Skips record - 1 newlines so start points at the first character of the wanted line, then
  // joins what precedes it with what follows its newline; record 2 removes the first data record.
  // The text must hold at least that many newline-ended lines.
  size_t start = 0;
  for (size_t r = 1; r < record; ++r) start = text.find('\n', start) + 1;
  return text.substr(0, start) + text.substr(text.find('\n', start) + 1);
}

// The file text without delimiters: every record at its width.
std::string Fixed(const std::string& text, TIDoc& set) {
  // Control records take the width of the loaded EDI_DC40 definition, data records 1063
  // characters; resize both pads short lines with blanks and cuts longer ones.
  const size_t control = static_cast<size_t>(set.FindDefinition("EDI_DC40").TotalLength());
  std::string fixed;
  size_t start = 0;
  // Only newline-ended lines are taken and their newlines dropped, so the result is a run of
  // fixed-width records with no delimiter.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    line.resize(line.starts_with("EDI_DC40") ? control : 1063, ' ');
    fixed += line;
  }
  return fixed;
}

// A fault whose findings are compared as one ordered list, so numbering findings summed into one
// can be told from findings given record by record.
struct TSumCase {
  const char* name;
  // Builds the whole file text from the loaded set and a fresh ORDERS05 base; it may change the
  // plan, drop a record or drop the delimiters.
  std::function<std::string(TIDoc& set, TBase& base)> text;
  std::vector<std::string> findings;  // "record code", in order
  const char* says;                   // in the message of the last finding
  // Words put into the messages; the cases that set them expect them in their findings' text.
  TCheckWords words = {};
};

// CheckInParts also concatenates these texts into one file, each built from a fresh base.
const TSumCase kSumCases[] = {
    {"DeletedMandatorySegmentGivesTwoFindings",
     [](TIDoc& set, TBase& b) { return Without(test::IDocText(set, b.Plan), 2); },
     {"2 missing", "2 segnum"},
     "SEGNUM/PSGNUM out of sequence from record 2 (6 records): renumber, Ctrl+R",
     {"add the structure file of %s in Options", "renumber, Ctrl+R"}},
    {"SegmentBeforeItsPlaceSumsUpFromItsRecord",
     [](TIDoc& set, TBase& b) {
       // The two segments change places and carry their SEGNUMs with them, as in a file edited by
       // hand; record 6 gets a PSGNUM of 000099 too. The numbering faults are summed at record 3,
       // ahead of the order finding at record 4.
       std::swap(At(b, 3), At(b, 4));
       At(b, 3).Segnum = "000003";
       At(b, 4).Segnum = "000002";
       At(b, 6).Psgnum = "000099";
       return test::IDocText(set, b.Plan);
     },
     {"3 segnum", "4 order"},
     "SEGNUM/PSGNUM out of sequence from record 3 (3 records)"},
    {"NumberingAloneIsToldRecordByRecord",
     [](TIDoc& set, TBase& b) {
       // With no structural fault the two numbering faults are told one by one; the last message
       // is the PSGNUM one, where record 5's parent E2EDKA1 has SEGNUM 000003.
       At(b, 3).Segnum = "000009";
       At(b, 5).Psgnum = "000007";
       return test::IDocText(set, b.Plan);
     },
     {"3 segnum", "5 psgnum"},
     "'000007' should be 000003"},
    {"AWarningLeavesNumberingFindingsAlone",
     [](TIDoc& set, TBase& b) {
       // The DOCNUM finding does not turn the SEGNUM finding into a summary: both stay record by
       // record.
       At(b, 3).Segnum = "000009";
       At(b, 6).Docnum = "0000000000000043";
       return test::IDocText(set, b.Plan);
     },
     {"3 segnum", "6 docnum"},
     "differs from the control record's"},
    {"BlankSegnumAmongNumbered",
     [](TIDoc& set, TBase& b) {
       // Record 4 alone is blank among numbered neighbours; it should hold the third SEGNUM.
       At(b, 4).Segnum = "";
       return test::IDocText(set, b.Plan);
     },
     {"4 segnum"},
     "SEGNUM is blank among numbered records, should be 000003"},
    {"BlankSegnumBeforeTheFirstNumber",
     [](TIDoc& set, TBase& b) {
       // The blank comes before any number at all and is still found, since numbers follow it.
       At(b, 2).Segnum = "";
       return test::IDocText(set, b.Plan);
     },
     {"2 segnum"},
     "SEGNUM is blank among numbered records, should be 000001"},
    {"BlankSegnumsThroughoutAreAWritersWay",
     [](TIDoc& set, TBase& b) {
       // SEGNUM blank in every record is expected to give no finding at all.
       for (TSeg& seg : b.Plan.Segs) seg.Segnum = "";
       return test::IDocText(set, b.Plan);
     },
     {},
     ""},
    {"WindowWordsForAMissingType",
     [](TIDoc& set, TBase& b) {
       // An unknown type; with the words set, the message names it through the %s of the first
       // word.
       b.Plan.Idoctyp = "ORDERS99";
       return test::IDocText(set, b.Plan);
     },
     {"1 no-type"},
     "its segments cannot be checked; add the structure file of ORDERS99 in Options",
     {"add the structure file of %s in Options", "renumber, Ctrl+R"}},
    {"LastRecordCutShortByTheEndOfTheFile",
     [](TIDoc& set, TBase& b) {
       // Without delimiters the eighth record is the last 1063 characters; keeping 300 of them
       // leaves it cut short by the end of the file.
       const std::string fixed = Fixed(test::IDocText(set, b.Plan), set);
       return fixed.substr(0, fixed.size() - 1063 + 300);
     },
     {"8 truncated"},
     "The record is cut short: the file ends after 300 of its 1063 characters"},
    {"AWholeFileWithoutDelimitersIsNotCutShort",
     [](TIDoc& set, TBase& b) { return Fixed(test::IDocText(set, b.Plan), set); },
     {},
     ""},
};

// gtest prints parameters through this overload, found by argument-dependent lookup, so a case
// shows its name instead of the raw bytes of a struct holding std::function members.
void PrintTo(const TSumCase& c, std::ostream* os) { *os << c.name; }

class SyntaxCheckSumsUp : public ::testing::TestWithParam<TSumCase> {};

// Compares the findings as "record code" strings in order and checks the totals against the
// severities of those findings.
TEST_P(SyntaxCheckSumsUp, OneFindingPerFault) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  const TSumCase& c = GetParam();
  TBase base = Orders05();
  test::TLoaded loaded(base.Pars);
  const test::TScratchFolder scratch;
  const std::string path = scratch.Write(c.name, c.text(*loaded.Set, base));
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(path);
  const TCheckResult result = CheckDocument(*doc, loaded.Types, c.words);
  ASSERT_EQ(result.IDocs.size(), 1u);
  std::vector<std::string> findings;
  std::string all;
  int64_t errors = 0;
  for (const TFinding& f : result.IDocs[0].Findings) {
    findings.push_back(std::to_string(f.Record) + " " + std::string(CodeName(f.Code)));
    all += findings.back() + ": " + f.Message + "\n";
    // A bool adds 0 or 1, so errors counts the findings whose severity is Error.
    errors += f.Severity == TSeverity::Error;
    // Holds for every case, with or without words set.
    EXPECT_EQ(f.Message.find("--par"), std::string::npos) << f.Message;
  }
  EXPECT_EQ(findings, c.findings) << all;
  EXPECT_EQ(result.Errors, errors);
  // Errors plus warnings must equal the number of findings, so each finding enters the totals
  // exactly once.
  EXPECT_EQ(result.Errors + result.Warnings, static_cast<int64_t>(findings.size()));
  if (!findings.empty()) {
    // rfind searches from the end, but the text may occur in any finding, not only the last.
    EXPECT_NE(all.rfind(c.says), std::string::npos) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Structure, SyntaxCheckSumsUp, ::testing::ValuesIn(kSumCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- renumbering

size_t NumberingFindings(const TCheckResult& result) {
  // Counts the SEGNUM, PSGNUM and HLEVEL findings of all IDocs; each match adds the bool's 1.
  size_t n = 0;
  for (const TIDocFindings& idoc : result.IDocs)
    for (const TFinding& f : idoc.Findings)
      n += f.Code == TFindingCode::Segnum || f.Code == TFindingCode::Psgnum || f.Code == TFindingCode::Hlevel;
  return n;
}

// A real IDoc file and the structure file it is read with, both below kRealData.
struct TRealRenumber {
  const char* name;
  const char* idoc;
  const char* par;
};

class RenumberReal : public ::testing::TestWithParam<TRealRenumber> {};

// Renumbers a real file that needs it and compares every field before and after: only the three
// numbering fields of data records may change.
TEST_P(RenumberReal, LeavesNoNumberingFindingAndNothingElseChanged) {
  const fs::path idocPath = kRealData / GetParam().idoc;
  if (!fs::exists(idocPath)) GTEST_SKIP() << "no real data";
  test::TLoaded loaded({(kRealData / GetParam().par).string()});
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(idocPath.string());
  // Counts data-record SEGNUM, PSGNUM and HLEVEL values that are empty after TrimControl;
  // renumbering must leave none.
  auto blankNumbers = [&doc] {
    size_t blank = 0;
    for (int32_t r = 0; r < doc->Count(); ++r) {
      const TIDocRecord& record = doc->Records(r);
      if (!record.IsDataRecord()) continue;
      for (const char* name : {"SEGNUM", "PSGNUM", "HLEVEL"})
        blank += TrimControl(record.FieldValue(record.IndexOfField(name))).empty();
    }
    return blank;
  };
  // A file with nothing to renumber would pass the checks below trivially, so it fails here.
  ASSERT_GT(NumberingFindings(CheckDocument(*doc, loaded.Types)) + blankNumbers(), 0u) << "nothing to renumber";
  // Snapshot of every field of every record, control records included.
  std::vector<std::vector<std::string>> before;
  for (int32_t r = 0; r < doc->Count(); ++r) {
    before.emplace_back();
    for (int32_t i = 0; i < doc->Records(r).Count(); ++i) before.back().emplace_back(doc->Records(r).FieldValue(i));
  }
  const TRenumberResult result = RenumberDocument(*doc, loaded.Types);
  // gtest evaluates the streamed message only when the expectation fails, so front() is called
  // only on a non-empty list.
  EXPECT_TRUE(result.Notes.empty()) << result.Notes.front();
  EXPECT_GT(result.ChangedRecords, 0);
  EXPECT_EQ(NumberingFindings(CheckDocument(*doc, loaded.Types)), 0u);
  EXPECT_EQ(blankNumbers(), 0u);
  for (int32_t r = 0; r < doc->Count(); ++r) {
    const TIDocRecord& record = doc->Records(r);
    for (int32_t i = 0; i < record.Count(); ++i) {
      const std::string& name = record.FieldName(i);
      // Numbering fields are skipped only in data records; a control record must keep every field.
      if (record.IsDataRecord() && (name == "SEGNUM" || name == "PSGNUM" || name == "HLEVEL")) continue;
      EXPECT_EQ(record.FieldValue(i), before[static_cast<size_t>(r)][static_cast<size_t>(i)]) << r + 1 << " " << name;
    }
  }
}

const TRealRenumber kRealRenumbers[] = {
    {"TranslatorWithBlankNumbers", "rs-wwidocs/rivian_delfor02_wf7328346.txt", "go-idoc2txt/delfor02.par"},
    {"InconsistentParents", "sapidoc/ORDERS.idoc", "sapidoc/ORDERS01.par"},
};

INSTANTIATE_TEST_SUITE_P(Structure, RenumberReal, ::testing::ValuesIn(kRealRenumbers),
                         [](const auto& info) { return std::string(info.param.name); });

// A built DELVRY03 with all numbers blanked and an unknown segment appended, followed by the same
// IDoc under an unloaded type; renumbering fills in what the structure allows and notes the rest.
TEST(Renumber, SetsTheNumbersOfABuiltIDocAndTellsWhatItCouldNotPlace) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  TBase base = Delvry03();
  // Blanks SEGNUM, PSGNUM and HLEVEL in every planned segment, so all numbers come from
  // RenumberDocument.
  for (TSeg& s : base.Plan.Segs) s.Segnum = s.Psgnum = s.Hlevel = "";
  TSeg unknown("Z2UNKNOWN", "", 3);
  unknown.Segnum = "";
  unknown.Psgnum = "000077";
  unknown.Hlevel = "07";
  // Appended as Segs[9], record 11; its PSGNUM and HLEVEL are set so the test can see that they
  // are kept.
  base.Plan.Segs.push_back(unknown);
  // Copied after the unknown segment was added, so the second IDoc has the same ten data segments:
  // control record 12, data records 13 to 22.
  TIDocPlan untyped = base.Plan;
  untyped.Idoctyp = "ORDERS99";
  test::TLoaded loaded(base.Pars);
  const test::TScratchFolder scratch;
  const std::string path =
      scratch.Write("renumber", test::IDocText(*loaded.Set, base.Plan) + test::IDocText(*loaded.Set, untyped));
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(path);
  const TRenumberResult result = RenumberDocument(*doc, loaded.Types);
  EXPECT_EQ(result.IDocs, 2);
  // r is a 0-based record index; fields 3, 4 and 5 of a data record are read as SEGNUM, PSGNUM and
  // HLEVEL, joined with slashes.
  auto numbers = [&doc](int32_t r) {
    const TIDocRecord& rec = doc->Records(r);
    return std::string(rec.FieldValue(3)) + "/" + std::string(rec.FieldValue(4)) + "/" + std::string(rec.FieldValue(5));
  };
  // E2EDL20 E2EDL22 E2EDL28 E2EDL30 E2EDL32 E2EDL45 E2EDL32 E2EDL24 E2EDL24 Z2UNKNOWN
  EXPECT_EQ(numbers(1), "000001/000000/02");
  // Index 4 is record 5, E2EDL30: SEGNUM 4, below E2EDL28 with SEGNUM 3, at HLEVEL 04.
  EXPECT_EQ(numbers(4), "000004/000003/04");
  EXPECT_EQ(numbers(6), "000006/000005/06");
  EXPECT_EQ(numbers(7), "000007/000004/05");  // the second E2EDL32 hangs below E2EDL30 again
  // Index 9 is the second E2EDL24: SEGNUM 9, below E2EDL20 (SEGNUM 1) at HLEVEL 03.
  EXPECT_EQ(numbers(9), "000009/000001/03");
  EXPECT_EQ(numbers(10), "000010/000077/07");  // unknown: only SEGNUM
  // Index 12 is the first data record of the second IDoc; SEGNUM restarts at 1 and the blank
  // PSGNUM and HLEVEL stay blank.
  EXPECT_EQ(numbers(12), "000001//");          // untyped IDoc: only SEGNUM
  // Index 21 is the second IDoc's Z2UNKNOWN: SEGNUM 10, and the values it was planned with stay.
  EXPECT_EQ(numbers(21), "000010/000077/07");
  ASSERT_EQ(result.Notes.size(), 2u);
  // Notes count records from 1: index 10 is record 11, and record 12 is the second IDoc's control
  // record.
  EXPECT_EQ(result.Notes[0], "record 11: Z2UNKNOWN is not a segment of DELVRY03: its PSGNUM and HLEVEL stay");
  EXPECT_EQ(result.Notes[1],
            "record 12: no loaded structure file describes ORDERS99: only SEGNUM is renumbered in this IDoc");
}

// Progress of check and renumber: one start with the record count, one unit
// per record, and the same results as without a callback; an exception thrown
// by the callback ends the work there.
struct TProgressCount {
  // Stays -1 until a start event brings the total.
  int64_t total = -1;
  int64_t steps = 0;
  int starts = 0;
  // The callback captures this, so the counter must outlive every call; a negative step is a start
  // bringing the total in all, any other step is added to steps.
  TIDocProgressEvent Callback() {
    return [this](int64_t step, int64_t all) {
      if (step < 0) {
        ++starts;
        total = all;
      } else {
        steps += step;
      }
    };
  }
};

// One line per finding of all IDocs, with record, code and message, for comparing two results.
std::vector<std::string> FindingLines(const TCheckResult& result) {
  std::vector<std::string> lines;
  for (const TIDocFindings& idoc : result.IDocs)
    for (const TFinding& f : idoc.Findings)
      lines.push_back(std::to_string(f.Record) + " " + std::string(CodeName(f.Code)) + " " + f.Message);
  return lines;
}

// Every field of every record joined with '|', one string per record, for comparing two documents
// field by field.
std::vector<std::string> RecordTexts(const TIDoc& doc) {
  std::vector<std::string> texts;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    std::string text;
    for (int32_t i = 0; i < doc.Records(r).Count(); ++i) text.append(doc.Records(r).FieldValue(i)).push_back('|');
    texts.push_back(std::move(text));
  }
  return texts;
}

// Check and renumber with and without a callback must give the same results, with a single start
// and steps that add up to the record count.
TEST(Progress, CheckAndRenumberReachTheirTotalsWithUnchangedResults) {
  const fs::path idocPath = kRealData / "sapidoc/ORDERS.idoc";
  if (!fs::exists(idocPath)) GTEST_SKIP() << "no real data";
  test::TLoaded loaded({(kRealData / "sapidoc/ORDERS01.par").string()});
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(idocPath.string());
  ASSERT_GT(doc->Count(), 10);

  TProgressCount check;
  const TCheckResult plain = CheckDocument(*doc, loaded.Types);
  const TCheckResult reported = CheckDocument(*doc, loaded.Types, {}, check.Callback());
  ASSERT_FALSE(FindingLines(plain).empty());
  EXPECT_EQ(FindingLines(reported), FindingLines(plain));
  EXPECT_EQ(reported.Errors, plain.Errors);
  EXPECT_EQ(check.starts, 1);
  EXPECT_EQ(check.total, doc->Count());
  EXPECT_EQ(check.steps, check.total);

  // A second document read from the same file is renumbered without a callback, so both renumbered
  // documents can be compared record by record.
  const std::unique_ptr<TIDoc> copy = loaded.Set->ReadIDocFile(idocPath.string());
  TProgressCount renumber;
  const TRenumberResult without = RenumberDocument(*copy, loaded.Types);
  const TRenumberResult with = RenumberDocument(*doc, loaded.Types, {}, renumber.Callback());
  EXPECT_GT(with.ChangedRecords, 0);
  EXPECT_EQ(with.ChangedRecords, without.ChangedRecords);
  EXPECT_EQ(with.Notes, without.Notes);
  EXPECT_EQ(RecordTexts(*doc), RecordTexts(*copy));
  EXPECT_EQ(renumber.starts, 1);
  EXPECT_EQ(renumber.steps, doc->Count());
}

// The callback throws ECancelled at its first step; both calls must let it through, stop there and
// leave the document unchanged.
TEST(Progress, AnExceptionOfTheCallbackEndsTheCheckAndTheRenumber) {
  const fs::path idocPath = kRealData / "sapidoc/ORDERS.idoc";
  if (!fs::exists(idocPath)) GTEST_SKIP() << "no real data";
  test::TLoaded loaded({(kRealData / "sapidoc/ORDERS01.par").string()});
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(idocPath.string());
  const std::vector<std::string> before = RecordTexts(*doc);
  int64_t heard = 0;
  // Stops before the first record: nothing is renumbered.
  const TIDocProgressEvent stop = [&heard](int64_t step, int64_t) {
    // Start events, with a negative step, pass; only the first real step throws, so heard stays 1
    // when no step follows the throw.
    if (step >= 0 && ++heard == 1) throw ECancelled();
  };
  EXPECT_THROW((void)CheckDocument(*doc, loaded.Types, {}, stop), ECancelled);
  EXPECT_EQ(heard, 1);
  heard = 0;
  EXPECT_THROW((void)RenumberDocument(*doc, loaded.Types, {}, stop), ECancelled);
  EXPECT_EQ(heard, 1);
  // Renumbering stopped before its first record, so every record reads as before.
  EXPECT_EQ(RecordTexts(*doc), before);
}

// --- a check part by part: the same findings, numbered in the whole document,
// as the check of the whole; the end of the file is only in the last part.

// Every finding with all it says of its record.
std::vector<std::string> FullFindings(const TCheckResult& result) {
  // One header line per IDoc (start record, DOCNUM, type), then each finding with segment, SEGNUM
  // and field, so two results must agree on where every finding lies.
  std::vector<std::string> lines;
  for (const TIDocFindings& idoc : result.IDocs) {
    lines.push_back("IDoc at " + std::to_string(idoc.Record) + " " + idoc.Docnum + " " + idoc.Idoctyp);
    for (const TFinding& f : idoc.Findings)
      lines.push_back(std::to_string(f.Record) + " " + std::string(CodeName(f.Code)) + " " + f.Segment + " " +
                      f.Segnum + " " + f.Field + " " + f.Message);
  }
  return lines;
}

// Builds one delimited file and one fixed-width file with its last record cut, and checks each in
// parts of several sizes against the check of the whole.
TEST(CheckInParts, FindsWhatTheWholeCheckFinds) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  TBase base = Orders05();
  test::TLoaded loaded(base.Pars);
  // IDocs with the faults of the cases above one after the other (their
  // messages name records), and the same IDocs without delimiters, the last
  // record cut short by the end of the file.
  std::string delimited;
  // Texts without a newline are the fixed-width ones and are left out, since this file keeps its
  // line ends.
  for (const TSumCase& c : kSumCases) {
    TBase b = Orders05();
    const std::string text = c.text(*loaded.Set, b);
    if (text.find('\n') != std::string::npos) delimited += text;
  }
  // Blank SEGNUMs before the first number are told once a number follows,
  // after a PSGNUM finding of the second: the summed finding then starts at a
  // record before the first one found.
  TBase blank = Orders05();
  // Records 2 and 3 lose their SEGNUMs, record 3 gets PSGNUM 000001, and records 7 and 8 change
  // places.
  At(blank, 2).Segnum = "";
  At(blank, 3).Segnum = "";
  At(blank, 3).Psgnum = "000001";
  std::swap(At(blank, 7), At(blank, 8));
  delimited += test::IDocText(*loaded.Set, blank.Plan);
  TBase plain = Orders05();
  // The delimited text plus a valid IDoc, made fixed-width; cutting 700 characters leaves 363 of
  // the last 1063-character record.
  const std::string fixed = Fixed(delimited + test::IDocText(*loaded.Set, plain.Plan), *loaded.Set);
  const test::TScratchFolder scratch;
  for (const std::string& path :
       {scratch.Write("delimited.idoc", delimited), scratch.Write("cut.idoc", fixed.substr(0, fixed.size() - 700))}) {
    const std::unique_ptr<TIDoc> whole = loaded.Set->ReadIDocFile(path);
    const TCheckResult expected = CheckDocument(*whole, loaded.Types);
    // Requires several IDocs and errors, so small parts split IDocs and their findings.
    ASSERT_GT(expected.IDocs.size(), 3u) << path;
    ASSERT_GT(expected.Errors, 3) << path;
    const int32_t count = whole->Count();
    // Tells the part checker whether record r starts an IDoc, by the record's name.
    const auto control = [&whole](int32_t r) { return whole->Records(r).Name() == "EDI_DC40"; };
    // Reads the file anew and keeps only records first to first + records - 1; the tail is taken
    // first so the head's indices still hold when it is taken. One step is reported per kept
    // record, with -1 as total.
    const TDocumentPart part = [&](int32_t first, int32_t records, const TIDocProgressEvent& onProgress) {
      std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(path);
      (void)doc->TakeRecords(first + records, doc->Count() - first - records);
      (void)doc->TakeRecords(0, first);
      if (onProgress)
        for (int32_t r = 0; r < records; ++r) onProgress(1, -1);
      return doc;
    };
    struct TCut {
      int32_t records;
      bool lies;  // tells of a control record at every record
    };
    // Parts of 1, 2 and 9 records, one part of the whole file, and parts of 3 with a predicate
    // that calls every record a control record.
    for (const TCut cut : {TCut{1, false}, TCut{2, false}, TCut{9, false}, TCut{count, false}, TCut{3, true}}) {
      SCOPED_TRACE(path + ", parts of " + std::to_string(cut.records) + (cut.lies ? ", cut anywhere" : ""));
      TProgressCount progress;
      const TCheckResult result = CheckDocumentInParts(
          count, cut.lies ? std::function<bool(int32_t)>([](int32_t) { return true; }) : control, part,
          loaded.Types, {}, progress.Callback(), cut.records);
      EXPECT_EQ(FullFindings(result), FullFindings(expected));
      EXPECT_EQ(result.Errors, expected.Errors);
      EXPECT_EQ(result.Warnings, expected.Warnings);
      EXPECT_EQ(progress.starts, 1);
      // Two units per record are expected in all, whatever the part size.
      EXPECT_EQ(progress.total, 2 * int64_t{count});
      // With the lying predicate the steps are not compared with the total.
      if (!cut.lies) {
        EXPECT_EQ(progress.steps, progress.total);
      }
    }
  }
}

}  // namespace
}  // namespace varnel

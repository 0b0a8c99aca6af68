// varnel-cli diff, set, split, extract, export --csv and meta --csv, run as a
// user runs them over real files: exit codes, output, and the bytes written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clirun.h"
#include "idoctype.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

// Folders given by the build; kOrders and kOrdersPar are the example IDoc and its structure file,
// used wherever --par is given.
const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;
const fs::path kRealData = VARNEL_REALDATA_DIR;
const std::string kOrders = (kSapidoc / "ORDERS.idoc").string();
const std::string kOrdersPar = (kSapidoc / "ORDERS01.par").string();
// A project text file: read as an IDoc it has no control record at the start, so it drives the
// not-an-IDoc errors.
const std::string kNotIDoc = std::string(VARNEL_SOURCE_DIR) + "/README.md";

// Every run gets a fresh empty settings file from RunCliAlone, so no varnel.ini beside the binary
// or in the user folder changes the definitions; without --par, the built-in definitions apply.
TRun RunCli(std::vector<std::string> args, const std::string& cwd = {}) { return RunCliAlone(std::move(args), cwd); }

std::vector<std::string> Lines(const std::string& text) { return OutputLines(text); }

// The flat files of the real data, each with what a test needs of it.
std::vector<std::string> RealFlatFiles() {
  // kOrders is always included, and each real-data file only when present, so the list has between
  // one and nine entries.
  std::vector<std::string> files = {kOrders};
  for (const char* name :
       {"bots-plugins/ORDERS01005.idoc", "bots-plugins/WP_PLU003.idoc", "erpl-idoc/flight.idoc",
        "odoo-edi/chocolate.txt", "rs-wwidocs/out_IDOC0000002382843157.txt", "rs-wwidocs/out_IDOC0000003073898324.txt",
        "rs-wwidocs/out_IDOC0000003073899750.txt", "rs-wwidocs/rivian_delfor02_wf7328346.txt"}) {
    if (fs::exists(kRealData / name)) files.push_back((kRealData / name).string());
  }
  return files;
}

// --- diff

TEST(CliDiff, ExitCodesLinesAndJson) {
  TScratchFolder scratch;
  const std::string changed = scratch.File("changed.idoc");
  // Makes the copy to compare against: PARTN of the E1EDKA1 whose PARVW is WE is set to 4711.
  ASSERT_EQ(RunCli({"--par", kOrdersPar, "set", kOrders, changed, "E1EDKA1[PARVW=WE].PARTN=4711"}).exitCode, 0);

  // Equal files give exit code 0 and print nothing.
  const TRun same = RunCli({"--par", kOrdersPar, "diff", kOrders, kOrders});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "");

  const TRun text = RunCli({"--par", kOrdersPar, "diff", kOrders, changed});
  // Differences give exit code 1, with one line for each, naming the IDoc, the segment with its
  // qualifier, the field, and the values in the first and second file.
  EXPECT_EQ(text.exitCode, 1) << text.err;
  EXPECT_EQ(text.out, "#1 E1EDKA1[PARVW=WE] PARTN: \"\" -> \"4711\"\n");

  // The files are swapped here, so a holds 4711 and b the blank; the change sits at record 9 in
  // both files.
  const TRun asJson = RunCli({"--par", kOrdersPar, "diff", "--json", changed, kOrders});
  EXPECT_EQ(asJson.exitCode, 1) << asJson.err;
  const json list = json::parse(asJson.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], json({{"kind", "changed"},
                           {"idoc", "#1"},
                           {"record_a", 9},
                           {"record_b", 9},
                           {"segment", "E1EDKA1[PARVW=WE]"},
                           {"field", "PARTN"},
                           {"a", "4711"},
                           {"b", ""}}));
  // Without --par and with equal files, the JSON form is an empty array.
  EXPECT_EQ(json::parse(RunCli({"diff", "--json", kOrders, kOrders}).out), json::array());

  // Every real file equals itself; its copy with one field set differs in that field only.
  for (const std::string& file : RealFlatFiles()) {
    SCOPED_TRACE(file);
    EXPECT_EQ(RunCli({"diff", file, file}).exitCode, 0);
    ASSERT_EQ(RunCli({"set", file, changed, "EDI_DC40.SNDPRN=X1"}).exitCode, 0);
    // DOCNUM and CREDAT are left out of the comparison; every difference reported must be SNDPRN
    // set to X1 in a control record.
    const TRun run = RunCli({"diff", "--json", "--ignore", "DOCNUM,CREDAT", file, changed});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json found = json::parse(run.out);
    ASSERT_GE(found.size(), 1u);
    for (const json& d : found) {
      EXPECT_EQ(d["field"], "SNDPRN");
      EXPECT_EQ(d["b"], "X1");
      EXPECT_EQ(d["segment"], "EDI_DC40");
    }
  }
}

TEST(CliDiff, RefusesWhatIsNoIDocFile) {
  // The non-IDoc file in either position gives the same message naming it, exit code 2 and no
  // output.
  for (const auto& [a, b] : {std::pair{kNotIDoc, kOrders}, std::pair{kOrders, kNotIDoc}}) {
    const TRun run = RunCli({"diff", a, b});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "varnel-cli: " + kNotIDoc + ": not an IDoc file: no control record at the start\n");
    EXPECT_EQ(run.out, "");
  }
  const TRun missing = RunCli({"diff", kOrders, kOrders + ".missing"});
  EXPECT_EQ(missing.exitCode, 2);
  // A missing file also exits with 2, and its path appears in the message.
  EXPECT_NE(missing.err.find(kOrders + ".missing"), std::string::npos) << missing.err;
}

// --- set

TEST(CliSet, ChangesExactlyTheAssignedBytes) {
  TScratchFolder scratch;
  const std::string out = scratch.File("out.idoc");
  // Two assignments at once, both limited by --where to IDocs whose control record has MESTYP
  // ORDERS.
  const TRun run = RunCli({"--par", kOrdersPar, "set", kOrders, out, "E1EDKA1[PARVW=WE].PARTN=4711",
                           "E1EDK14[QUALF=009].ORGID=77", "--where", "EDI_DC40.MESTYP=ORDERS"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The expected file: line 9 from position 67 and line 4 from 67 (ORGID, 35 wide, was "001").
  std::string expected = ReadBytes(kOrders);
  size_t line = 0;
  for (size_t at = 0, n = 1; n < 9; ++n) {
    at = expected.find("\r\n", at) + 2;
    if (n == 3) expected.replace(at + 66, 3, "77 ");
    line = at;
  }
  expected.replace(line + 66, 4, "4711");
  EXPECT_TRUE(ReadBytes(out) == expected) << "more or other bytes changed";

  // A condition no IDoc meets: the file as it was.
  const TRun none = RunCli({"set", kOrders, out, "EDI_DC40.RCVPRN=X", "--where", "EDI_DC40.MESTYP=INVOIC"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.err.find("no field matched"), std::string::npos);
  EXPECT_TRUE(ReadBytes(out) == ReadBytes(kOrders));
}

TEST(CliSet, ClearDocnumBlanksEveryDocnumAndNothingElse) {
  const std::string file = (kRealData / "bots-plugins/ORDERS01005.idoc").string();
  if (!fs::exists(file)) GTEST_SKIP() << "no real data";
  TScratchFolder scratch;
  const std::string out = scratch.File("out.idoc");
  // RCVPRN is set and every DOCNUM is cleared in the same run.
  ASSERT_EQ(RunCli({"set", file, out, "EDI_DC40.RCVPRN=TEST", "--clear-docnum"}).exitCode, 0);
  const json before = json::parse(RunCli({"dump", file}).out)["documents"][0]["records"];
  const json after = json::parse(RunCli({"dump", out}).out)["documents"][0]["records"];
  ASSERT_EQ(before.size(), after.size());
  int docnums = 0;
  for (size_t r = 0; r < before.size(); ++r) {
    for (size_t f = 0; f < before[r]["fields"].size(); ++f) {
      const json& a = before[r]["fields"][f];
      const json& b = after[r]["fields"][f];
      // Every DOCNUM was non-blank and is now blank, RCVPRN of record 0 holds TEST, and every
      // other field is unchanged.
      if (a["name"] == "DOCNUM") {
        EXPECT_NE(a["value"], "");
        EXPECT_EQ(b["value"], "");
        ++docnums;
      } else if (r == 0 && a["name"] == "RCVPRN") {
        EXPECT_EQ(b["value"], "TEST");
      } else {
        EXPECT_EQ(a, b);
      }
    }
  }
  // One DOCNUM per record, in control and data records alike.
  EXPECT_EQ(docnums, static_cast<int>(before.size()));
  // Cleared values are padded, so the file keeps its size.
  EXPECT_EQ(ReadBytes(out).size(), ReadBytes(file).size());
}

TEST(CliSet, DryRunPrintsTheDifferencesAndRefusedValuesWriteNothing) {
  TScratchFolder scratch;
  const std::string out = scratch.File("out.idoc");
  // --dry-run prints the differences as diff does, exits with 1 because there are some, and writes
  // no target.
  const TRun dry = RunCli({"--par", kOrdersPar, "set", kOrders, out, "E1EDKA1[PARVW=WE].PARTN=4711", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 1) << dry.err;
  EXPECT_EQ(dry.out, "#1 E1EDKA1[PARVW=WE] PARTN: \"\" -> \"4711\"\n");
  EXPECT_FALSE(fs::exists(out));
  // Each refused call must exit with 2, name its cause in the message and leave no target: a value
  // longer than the field, an invalid date, an unknown field, an assignment without a field, and a
  // --where condition without a value.
  struct {
    std::vector<std::string> args;
    const char* error;
  } const refused[] = {
      {{"E1EDKA1[PARVW=WE].PARTN=123456789012345678"},
       "Assignment E1EDKA1[PARVW=WE].PARTN=123456789012345678: field PARTN of record 9 (E2EDKA1003) holds 17 "
       "characters"},
      {{"EDI_DC40.CREDAT=20241301"}, "field CREDAT of record 1 (EDI_DC40) holds dates"},
      {{"E1EDKA1.NOSUCH=1"}, "segment E2EDKA1003 of record 8 has no field NOSUCH"},
      {{"E1EDKA1=1"}, "Assignment E1EDKA1=1: expected SEGMENT.FIELD=VALUE"},
      {{"EDI_DC40.RCVPRN=1", "--where", "MESTYP"}, "--where Condition MESTYP"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"--par", kOrdersPar, "set", kOrders, out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
  const TRun notIDoc = RunCli({"set", kNotIDoc, out, "EDI_DC40.RCVPRN=1"});
  EXPECT_EQ(notIDoc.exitCode, 2);
  EXPECT_EQ(notIDoc.err, "varnel-cli: " + kNotIDoc + ": not an IDoc file: no control record at the start\n");
  EXPECT_FALSE(fs::exists(out));
}

// --- split and extract

TEST(CliSplitExtract, PartsReassembleToTheInput) {
  TScratchFolder scratch;
  // Several IDocs with different line ends in one file, beside each real file alone.
  std::vector<std::string> files = RealFlatFiles();
  std::string mixed;
  for (const std::string& file : files) {
    // Joins ORDERS.idoc, ORDERS01005.idoc and WP_PLU003.idoc, when present, into one file whose
    // IDocs differ in line ends.
    if (file.find("ORDERS") != std::string::npos || file.find("WP_PLU") != std::string::npos) mixed += ReadBytes(file);
  }
  files.push_back(scratch.Write("mixed.idoc", mixed));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string folder = scratch.File("parts-" + fs::path(file).filename().string());
    // split prints one path per line, with one file per IDoc.
    const TRun run = RunCli({"split", file, folder});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string joined;
    const std::vector<std::string> parts = Lines(run.out);
    for (const std::string& part : parts) {
      EXPECT_TRUE(fs::exists(part));
      // Each part starts with a control record, or with the three-byte prefix tested here.
      EXPECT_EQ(ReadBytes(part).rfind("EDI_DC", 0) == 0 || ReadBytes(part).rfind("\xEF\xBB\xBF", 0) == 0, true) << part;
      joined += ReadBytes(part);
    }
    // The folder holds exactly the parts printed and nothing more.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              parts.size());
    // Joined in printed order, the parts equal the input, so split neither drops nor adds a byte.
    EXPECT_TRUE(joined == ReadBytes(file)) << "the parts are not the file";
  }
  const std::string mixedFile = files.back();
  const std::vector<std::string> parts = Lines(RunCli({"split", mixedFile, scratch.File("again")}).out);
  ASSERT_EQ(parts.size(), 3u);
  // A part is named after its DOCNUM, or idoc-N by position when it has none.
  EXPECT_EQ(fs::path(parts[0]).filename(), "idoc-1.idoc");  // ORDERS.idoc has no DOCNUM
  EXPECT_EQ(fs::path(parts[1]).filename(), "0000000000887348.idoc");

  // extract: each IDoc by its DOCNUM or type, byte for byte; none met, none written.
  const std::string out = scratch.File("out.idoc");
  // extract writes the matching IDocs byte for byte: here the one with that DOCNUM, which has the
  // same bytes as the second part.
  TRun run = RunCli({"extract", mixedFile, out, "--where", "EDI_DC40.DOCNUM=0000000000887348"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadBytes(out) == ReadBytes(parts[1]));
  // The two --where options must both hold.
  run = RunCli({"extract", mixedFile, out, "--where", "EDI_DC40.IDOCTYP=ORDERS01", "--where", "E1EDKA1.PARVW=AG"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadBytes(out) == ReadBytes(parts[1])) << "only ORDERS01005.idoc has an AG partner";
  run = RunCli({"extract", mixedFile, out, "--where", "EDI_DC40.IDOCTYP=ORDERS01"});
  // Both ORDERS01 IDocs match and are written in file order.
  EXPECT_TRUE(ReadBytes(out) == ReadBytes(parts[0]) + ReadBytes(parts[1]));
  run = RunCli({"extract", mixedFile, out, "--where", "EDI_DC40.MESTYP=NOSUCH"});
  // When no IDoc matches: exit code 1 and an empty target.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadBytes(out), "");
  EXPECT_EQ(RunCli({"split", kNotIDoc, scratch.File("x")}).exitCode, 2);
  EXPECT_EQ(RunCli({"extract", kNotIDoc, out, "--where", "EDI_DC40.MESTYP=X"}).exitCode, 2);
}

// --- export and meta

// RFC 4180 rows.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one row of one empty field; a comma adds a field and CR LF adds a row.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one quote character, and a single quote ends the
      // quoting.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only CR LF ends a row; a bare LF or CR is kept as field text.
      rows.emplace_back(1);
      ++i;
    } else {
      rows.back().back() += c;
    }
  }
  // The CR LF after the last row opens an empty row, which is dropped: the text a,"b""c" followed
  // by CR LF gives one row holding a and b"c.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// Cuts every byte up to and including the blank from both ends, control characters too.
std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  return text.substr(start);
}

// The number a value of a numeric field stands for (SAP's trailing minus too).
double Number(std::string text) {
  text = Trimmed(text);
  // A trailing minus moves to the front: " 12.50-" becomes "-12.50".
  if (!text.empty() && text.back() == '-') text = "-" + Trimmed(text.substr(0, text.size() - 1));
  // strtod gives 0 for text that is not a number.
  return std::strtod(text.c_str(), nullptr);
}

TEST(CliExport, LongRowsAreDumpsNonBlankFields) {
  const std::vector<std::string> files = RealFlatFiles();
  // A CSV target of - sends the rows to standard output.
  std::vector<std::string> args = {"export", "--csv", "-"};
  args.insert(args.end(), files.begin(), files.end());
  const TRun run = RunCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "docnum", "record", "segnum", "psgnum", "hlevel", "segment",
                                               "definition", "field", "value"}));
  // Dumped in one run, as many jobs as dump takes: each file is read against
  // the definitions as loaded, by export as by dump.
  args = {"dump"};
  args.insert(args.end(), files.begin(), files.end());
  const json dumped = json::parse(RunCli(args).out)["documents"];
  ASSERT_EQ(dumped.size(), files.size());
  // Row 0 is the header.
  size_t row = 1;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    SCOPED_TRACE(file);
    const json& records = dumped[f]["records"];
    std::string docnum;
    for (size_t r = 0; r < records.size(); ++r) {
      const json& record = records[r];
      for (const json& field : record["fields"]) {
        const std::string value = Trimmed(field["value"].get<std::string>());
        // The DOCNUM of the control record is expected in the docnum column of the rows that
        // follow it.
        if (field["name"] == "DOCNUM" && !record["data_record"].get<bool>()) docnum = value;
        // Blank fields get no row, so each non-blank field takes the next row.
        if (value.empty()) continue;
        ASSERT_LT(row, rows.size());
        const std::vector<std::string>& csv = rows[row++];
        ASSERT_EQ(csv.size(), 10u);
        EXPECT_EQ(csv[0], file);
        EXPECT_EQ(csv[2], std::to_string(r + 1));
        EXPECT_EQ(csv[7], record["name"]);
        EXPECT_EQ(csv[8], field["name"]);
        const int kind = field["kind"];
        // Kinds 1 and 4 are compared through Number, so only the numbers must agree, and their
        // zero values are not compared; every other kind must match the trimmed text.
        if ((kind == 1 || kind == 4) && Number(value) != 0.0) {
          EXPECT_DOUBLE_EQ(Number(csv[9]), Number(value)) << csv[8];
        } else if (kind != 1 && kind != 4) {
          EXPECT_EQ(csv[9], value) << csv[8];
        }
        if (!docnum.empty()) {
          EXPECT_EQ(csv[1], docnum);
        }
      }
    }
  }
  // There must be no CSV rows beyond those the dump accounts for.
  EXPECT_EQ(row, rows.size());
  const TRun notIDoc = RunCli({"export", "--csv", "-", kOrders, kNotIDoc});
  EXPECT_EQ(notIDoc.exitCode, 2);
  EXPECT_EQ(notIDoc.out, "") << "nothing is written before every file is seen to be an IDoc file";
}

TEST(CliExport, SegmentLayoutAndTypeTable) {
  TScratchFolder scratch;
  const std::string out = scratch.File("items.csv");
  // --layout segment=E1EDKA1 gives one row per E1EDKA1 segment: file, docnum and segnum, then the
  // segment's fields as columns.
  TRun run = RunCli({"--par", kOrdersPar, "export", kOrders, "--csv", out, "--layout", "segment=E1EDKA1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> rows = ParseCsv(ReadBytes(out));
  // The header plus the two E1EDKA1 segments of the example.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 5),
            (std::vector<std::string>{"file", "docnum", "segnum", "PARVW", "PARTN"}));
  EXPECT_EQ(rows[1][2], "000007");
  EXPECT_EQ(rows[1][3], "LF");
  EXPECT_EQ(rows[2][3], "WE");

  // meta lists one row per field of the structure file.
  run = RunCli({"--par", kOrdersPar, "meta", "--csv", "-"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> meta = ParseCsv(run.out);
  // The expected row count comes from parsing the same structure file directly and counting the
  // fields of the first type's segments.
  varnel::TIDocTypes types;
  types.ParseFile(kOrdersPar);
  size_t fields = 0;
  for (const varnel::TTypeSegment& segment : types.Types(0).Segments) fields += segment.Fields.size();
  ASSERT_EQ(meta.size(), fields + 1);
  EXPECT_EQ(meta[0], (std::vector<std::string>{"idoc_type", "path", "segment", "definition", "field", "offset",
                                               "length", "kind", "min", "max", "mandatory", "description"}));
  bool found = false;
  for (const std::vector<std::string>& r : meta) {
    // Each row carries the segment path, the field's offset and its length.
    if (r[3] == "E2EDP19001" && r[4] == "QUALF") {
      found = true;
      EXPECT_EQ(r[1], "E1EDP01/E1EDP19");
      EXPECT_EQ(r[5], "64");
      EXPECT_EQ(r[6], "3");
    }
  }
  EXPECT_TRUE(found);
  // Without --par there is no type to list, so the run exits with 2.
  EXPECT_EQ(RunCli({"meta", "--csv", "-"}).exitCode, 2) << "no structure file, no type";
}

}  // namespace

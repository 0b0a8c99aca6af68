// varnel-cli check and renumber, run as a user runs them: output lines and
// JSON, exit codes, and a renumbered file that checks clean.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clirun.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

// VARNEL_SOURCE_DIR and VARNEL_TEST_DATA_DIR must be defined when the test is compiled. The
// example IDoc and its structure file are read from the source tree, and the small fixtures from
// the test data folder.
const std::string kExamples = std::string(VARNEL_SOURCE_DIR) + "/examples";
const std::string kData = std::string(VARNEL_TEST_DATA_DIR) + "/structure";
const std::string kOrders = kExamples + "/ORDERS.idoc";
const std::string kOrdersPar = kExamples + "/ORDERS01.par";

// Each test runs the command line through RunCliAlone. An empty cwd is passed on as it is.
TRun RunCli(std::vector<std::string> args, const std::string& cwd = {}) { return RunCliAlone(std::move(args), cwd); }

std::vector<std::string> Lines(const std::string& text) { return OutputLines(text); }

// The example file has errors, so check exits with 1 and writes nothing to stderr. Every line but
// the last is a finding, and the last line must be the summary built from the counts tallied here.
TEST(CliCheck, TextLinesNameFileRecordSeverityAndCodeThenASummary) {
  const TRun run = RunCli({"check", kOrders, "--par", kOrdersPar});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  // The groups are file, record number, severity, a lowercase code with hyphens, and message. A
  // line that does not match fails the assert rather than being skipped.
  const std::regex finding("(.+):([0-9]+): (error|warning): ([a-z-]+): (.+)");
  int errors = 0;
  int warnings = 0;
  bool psgnum = false;
  // The loop stops before the summary line. The assert above guarantees that size is at least 2,
  // so i + 1 cannot wrap.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, finding)) << lines[i];
    EXPECT_EQ(m[1], kOrders);
    EXPECT_GE(std::stoi(m[2]), 1);
    // Any record number reported outside 1 to 21 fails the test.
    EXPECT_LE(std::stoi(m[2]), 21);
    (m[3] == "error" ? errors : warnings) += 1;
    psgnum |= m[4] == "psgnum";
  }
  EXPECT_TRUE(psgnum) << "the example's PSGNUMs are partly inconsistent";
  // The plural follows each count. For example, 1 error and 0 warnings must read "1 error, 0
  // warnings in 1 IDoc of 1 file".
  EXPECT_EQ(lines.back(), std::to_string(errors) + " error" + (errors == 1 ? "" : "s") + ", " +
                              std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") +
                              " in 1 IDoc of 1 file");
}

// The JSON run puts both --par options before the subcommand and --json after it. Its findings,
// rebuilt in the text format, must equal the text run's lines once the summary is dropped.
TEST(CliCheck, JsonHasFilesIDocsAndFindingsWithTheSameContent) {
  const TRun text =
      RunCli({"check", kOrders, kData + "/mini_warning.idoc", "--par", kOrdersPar, "--par", kData + "/mini.par"});
  const TRun run = RunCli(
      {"--par", kOrdersPar, "--par", kData + "/mini.par", "check", "--json", kOrders, kData + "/mini_warning.idoc"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const json result = json::parse(run.out);
  ASSERT_EQ(result["files"].size(), 2u);
  EXPECT_EQ(result["files"][0]["file"], kOrders);
  const json& idoc = result["files"][0]["idocs"][0];
  EXPECT_EQ(idoc["idoctyp"], "ORDERS01");
  EXPECT_EQ(idoc["cimtyp"], "");
  EXPECT_EQ(idoc["docnum"], "");
  EXPECT_EQ(idoc["record"], 1);
  std::vector<std::string> fromJson;
  for (const json& file : result["files"]) {
    for (const json& i : file["idocs"]) {
      for (const json& f : i["findings"]) {
        // Every finding has exactly seven keys. field may be null, while segnum and segment are
        // always strings.
        ASSERT_EQ(f.size(), 7u);
        EXPECT_TRUE(f["field"].is_null() || f["field"].is_string());
        EXPECT_TRUE(f["segnum"].is_string());
        EXPECT_TRUE(f["segment"].is_string());
        // Each finding is rebuilt in the text run's layout: file:record: severity: code: message.
        fromJson.push_back(file["file"].get<std::string>() + ":" + std::to_string(f["record"].get<int>()) + ": " +
                           f["severity"].get<std::string>() + ": " + f["code"].get<std::string>() + ": " +
                           f["message"].get<std::string>());
      }
    }
  }
  std::vector<std::string> fromText = Lines(text.out);
  // This drops the summary line, which has no JSON counterpart.
  fromText.pop_back();
  EXPECT_EQ(fromJson, fromText);
  // The second file, mini_warning.idoc, gives exactly one finding, at field DATUM of segment
  // Z2HEAD000, SEGNUM 000001, record 2.
  const json& mini = result["files"][1]["idocs"][0]["findings"];
  ASSERT_EQ(mini.size(), 1u);
  EXPECT_EQ(mini[0]["field"], "DATUM");
  EXPECT_EQ(mini[0]["segment"], "Z2HEAD000");
  EXPECT_EQ(mini[0]["segnum"], "000001");
  EXPECT_EQ(mini[0]["record"], 2);
}

// Warnings alone give exit code 0. The rfind(..., 0) == 0 test checks only the start of the line,
// so the message may go on after it.
TEST(CliCheck, WarningsAloneExitWithZero) {
  const TRun run = RunCli({"check", kData + "/mini_warning.idoc", "--par", kData + "/mini.par"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind(kData + "/mini_warning.idoc:2: warning: value: DATUM '20230229' is not a date", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "0 errors, 1 warning in 1 IDoc of 1 file");
}

TEST(CliCheck, UnreadableInputExitsWithTwoAndOneLine) {
  TScratchFolder scratch;
  const std::string badPar = scratch.File("bad.par");
  std::ofstream(badPar) << "BEGIN_SEGMENT_SECTION\nBEGIN_IDOC X01\nBEGIN_GROUP 1\nBEGIN_SEGMENT Z2A\nEND_GROUP\n";
  struct TCase {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"check", scratch.File("missing.idoc"), "--par", kOrdersPar}, "File not found: " + scratch.File("missing.idoc")},
      {{"check", kOrders, "--par", badPar}, badPar + " line 5: END_GROUP does not close BEGIN_SEGMENT of line 4"},
      {{"renumber", kOrders, scratch.File("out.idoc"), "--par", badPar}, badPar + " line 5"},
      {{"renumber", scratch.File("missing.idoc"), scratch.File("out.idoc"), "--par", kOrdersPar}, "File not found"},
  };
  // Every case must exit with 2, write nothing to stdout, and write a single stderr line
  // containing the expected text.
  for (const TCase& c : cases) {
    const TRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.says;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
  // Neither renumber case may leave an output file behind, whether the structure file or the input
  // was the cause.
  EXPECT_FALSE(fs::exists(scratch.File("out.idoc")));
}

// The whole message is compared, including the "varnel-cli: " prefix and the trailing newline.
TEST(CliCheck, AStructureFileWithoutDefinitionsIsRefused) {
  TScratchFolder scratch;
  const std::string notes = scratch.File("notes.txt");
  std::ofstream(notes) << "nothing to see here\n";
  const TRun run = RunCli({"check", kOrders, "--par", notes});
  EXPECT_EQ(run.err,
            "varnel-cli: " + notes + ": not a structure file: no segment or control record definition found in it\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitCode, 2);
}

// Renumber must run silently. Checking its output must then give the same finding codes as before,
// minus segnum, psgnum and hlevel.
TEST(CliRenumber, WritesAFileThatChecksWithoutNumberingFindings) {
  TScratchFolder scratch;
  const std::string out = scratch.File("renumbered.idoc");
  const TRun renumber = RunCli({"renumber", kOrders, out, "--par", kOrdersPar});
  ASSERT_EQ(renumber.exitCode, 0) << renumber.err;
  EXPECT_EQ(renumber.out, "");
  EXPECT_EQ(renumber.err, "");
  const TRun before = RunCli({"check", "--json", kOrders, "--par", kOrdersPar});
  const TRun after = RunCli({"check", "--json", out, "--par", kOrdersPar});
  auto codes = [](const TRun& run) {
    std::vector<std::string> list;
    const json result = json::parse(run.out);
    for (const json& f : result["files"][0]["idocs"][0]["findings"]) list.push_back(f["code"]);
    return list;
  };
  std::vector<std::string> expected;
  // This keeps every code except the three numbering codes, in their original order.
  for (const std::string& code : codes(before))
    if (code != "segnum" && code != "psgnum" && code != "hlevel") expected.push_back(code);
  // This guards against a vacuous pass: the example must actually have had numbering findings to
  // remove.
  EXPECT_LT(expected.size(), codes(before).size());
  EXPECT_EQ(codes(after), expected);
  // Same records, same delimiter; only the numbers differ.
  const std::vector<std::string> in = Lines(ReadBytes(kOrders));
  const std::vector<std::string> written = Lines(ReadBytes(out));
  ASSERT_EQ(written.size(), in.size());
  // Record 0, the control record, is skipped. The first 49 bytes of each data record must stay
  // unchanged, and the last byte must remain '\r'.
  for (size_t i = 1; i < in.size(); ++i) {
    EXPECT_EQ(written[i].substr(0, 49), in[i].substr(0, 49));
    EXPECT_EQ(written[i].back(), '\r');
  }
}

// Renumbering changes positions 50 to 63 of the data records that needed it
// and no other byte.
void ExpectOnlyNumbersChanged(const std::string& idoc, const std::string& par) {
  TScratchFolder scratch;
  const std::string out = scratch.File("renumbered.idoc");
  const TRun run = RunCli({"renumber", idoc, out, "--par", par});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> in = Lines(ReadBytes(idoc));
  const std::vector<std::string> written = Lines(ReadBytes(out));
  ASSERT_EQ(written.size(), in.size());
  // The control record must come through byte for byte.
  EXPECT_EQ(written[0], in[0]);
  int changed = 0;
  for (size_t i = 1; i < in.size(); ++i) {
    // Equal lengths show that nothing was padded, cut or shifted.
    ASSERT_EQ(written[i].size(), in[i].size()) << "record " << i + 1;
    EXPECT_EQ(written[i].substr(0, 49), in[i].substr(0, 49)) << "record " << i + 1;
    EXPECT_EQ(written[i].substr(63), in[i].substr(63)) << "record " << i + 1;
    // Comparing the 14 number bytes gives a bool, which adds 0 or 1. This counts the records whose
    // numbers changed.
    changed += written[i].substr(49, 14) != in[i].substr(49, 14);
  }
  // At least one record must have changed, so the input really needed renumbering.
  EXPECT_GT(changed, 0);
}

TEST(CliRenumber, ChangesNoByteBesideTheNumbers) { ExpectOnlyNumbersChanged(kOrders, kOrdersPar); }

// A translator's file whose records are not blank-filled to their definitions:
// enabled once the writer keeps the bytes of every record as read.
TEST(CliRenumber, ChangesNoByteBesideTheNumbersOfAnUnpaddedFile) {
  // The real-data folder may lack the file, and then the test is skipped rather than failed.
  const std::string realData = std::string(VARNEL_REALDATA_DIR);
  const std::string idoc = realData + "/rs-wwidocs/rivian_delfor02_wf7328346.txt";
  if (!fs::exists(idoc)) GTEST_SKIP() << "no real data";
  ExpectOnlyNumbersChanged(idoc, realData + "/go-idoc2txt/delfor02.par");
}

}  // namespace

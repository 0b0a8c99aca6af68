// Every input gets a clear verdict from varnel-cli: a file that is no IDoc
// file is refused by the commands that need IDocs, each format is read as what
// it is, a file that cannot be checked does not stop the others, a record cut
// short is told, and a flat file keeps its delimiter, whichever it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clirun.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kExamples = std::string(VARNEL_SOURCE_DIR) + "/examples";
const std::string kOrders = kExamples + "/ORDERS.idoc";
const std::string kOrdersPar = kExamples + "/ORDERS01.par";
const std::string kReal = VARNEL_REALDATA_DIR;

TRun RunCli(std::vector<std::string> args, const std::string& cwd = {}) { return RunCliAlone(std::move(args), cwd); }

std::vector<std::string> Lines(const std::string& text) { return OutputLines(text); }

// Files that are no IDoc files, as a user meets them.
struct TNoIDoc {
  const char* name;
  std::string bytes;
  const char* why;  // after "not an IDoc file: "
};

std::vector<TNoIDoc> NoIDocs() {
  std::string random(3000, '\0');
  uint32_t x = 4711;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  random[0] = '\x01';  // neither '<' nor '{': read as a flat file
  std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\nstream\n";
  pdf += random.substr(1) + "\nendstream\n%%EOF\n";
  const std::string prose =
      "# Varnel\n\nVarnel is a tool for looking into and correcting SAP IDoc flat files: the fixed-width\n"
      "text files in which SAP systems and their partners exchange IDocs. It opens a file as\n"
      "control records, segments and typed fields, with or without the structure files.\n";
  return {
      {"README.md", prose, "no control record at the start"},   {"manual.pdf", pdf, "no control record at the start"},
      {"random.bin", random, "no control record at the start"}, {"empty.idoc", "", "no records"},
      {"blank-lines.idoc", "\r\n\r\n  \r\n", "no records"},
  };
}

// check, renumber, convert and the commands that edit, compare, pick out and
// export refuse the file in one line and write nothing;
// dump and stats show what they read.
TEST(Verdict, NoIDocNoPass) {
  struct TCommand {
    const char* name;
    std::vector<std::string> args;  // IN and OUT stand for the files
    bool writesJson;                // the findings still come as JSON
  };
  const TCommand commands[] = {
      {"check", {"check", "IN"}, false},
      {"check --json", {"check", "--json", "IN"}, true},
      {"renumber", {"renumber", "IN", "OUT"}, false},
      {"convert", {"convert", "IN", "OUT"}, false},
      {"convert --delimiter crlf", {"convert", "IN", "OUT", "--delimiter", "crlf"}, false},
      {"convert --to json", {"convert", "IN", "OUT", "--to", "json"}, false},
      {"set", {"set", "IN", "OUT", "EDI_DC40.MANDT=100"}, false},
      {"set --dry-run", {"set", "IN", "OUT", "EDI_DC40.MANDT=100", "--dry-run"}, false},
      {"diff", {"diff", "IN", "IN"}, false},
      {"extract", {"extract", "IN", "OUT", "--where", "EDI_DC40.MESTYP=ORDERS"}, false},
      {"split", {"split", "IN", "OUT"}, false},
      {"export", {"export", "IN", "--csv", "OUT"}, false},
  };
  for (const TNoIDoc& kind : NoIDocs()) {
    TScratchFolder scratch;
    const std::string in = scratch.Write(kind.name, kind.bytes);
    const std::string out = scratch.File("out");
    const std::string message = in + ": not an IDoc file: " + kind.why;
    for (const TCommand& command : commands) {
      SCOPED_TRACE(std::string(kind.name) + " x " + command.name);
      std::vector<std::string> args;
      for (const std::string& arg : command.args) args.push_back(arg == "IN" ? in : arg == "OUT" ? out : arg);
      args.insert(args.end(), {"--par", kOrdersPar});
      const TRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.err, "varnel-cli: " + message + "\n");
      EXPECT_FALSE(fs::exists(out));
      if (!command.writesJson) {
        EXPECT_EQ(run.out, "");
        continue;
      }
      const json result = json::parse(run.out);
      ASSERT_EQ(result["files"].size(), 1u);
      EXPECT_EQ(result["files"][0]["file"], in);
      EXPECT_EQ(result["files"][0]["error"], message);
    }
    for (const char* command : {"dump", "stats"}) {
      SCOPED_TRACE(std::string(kind.name) + " x " + command);
      const TRun run = RunCli({command, in});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_FALSE(run.out.empty());
      const bool records = std::string(kind.why) != "no records";
      EXPECT_EQ(run.err, records ? "varnel-cli: " + in +
                                       ": No control record at the start: this does not look like "
                                       "an IDoc file\n"
                                 : "");
    }
  }
}

// IDoc-XML and JSON are checked and renumbered as what they are, and renumber
// writes them back in their own format.
TEST(Verdict, CheckAndRenumberReadEachFormatAsWhatItIs) {
  TScratchFolder scratch;
  const std::string asJson = scratch.File("orders.json");
  ASSERT_EQ(RunCli({"convert", kOrders, asJson, "--to", "json", "--par", kOrdersPar}).exitCode, 0);
  const TRun flat = RunCli({"check", kOrders, "--par", kOrdersPar});
  const TRun json = RunCli({"check", asJson, "--par", kOrdersPar});
  EXPECT_EQ(json.exitCode, flat.exitCode) << json.err;
  std::string expected = flat.out;
  for (size_t at; (at = expected.find(kOrders)) != std::string::npos;) expected.replace(at, kOrders.size(), asJson);
  EXPECT_EQ(json.out, expected);

  const std::string renumbered = scratch.File("renumbered.json");
  ASSERT_EQ(RunCli({"renumber", asJson, renumbered, "--par", kOrdersPar}).exitCode, 0);
  EXPECT_TRUE(ReadBytes(renumbered).starts_with("{\"format\":\"varnel-idoc-json/1\""));
  const TRun again = RunCli({"check", renumbered, "--par", kOrdersPar});
  EXPECT_EQ(again.out.find(": segnum: "), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find(": psgnum: "), std::string::npos) << again.out;

  const std::string xml = kReal + "/sap-b2b-exercises-basic/ordrsp-idoc.xml";
  if (!fs::exists(xml)) GTEST_SKIP() << "no real data";
  const std::string par = kReal + "/sapidoc/ORDERS05.par";
  const TRun check = RunCli({"check", xml, "--par", par});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "0 errors, 0 warnings in 1 IDoc of 1 file\n");
  EXPECT_EQ(check.err, "");
  const std::string out = scratch.File("renumbered.xml");
  const TRun renumber = RunCli({"renumber", xml, out, "--par", par});
  EXPECT_EQ(renumber.exitCode, 0) << renumber.err;
  EXPECT_TRUE(ReadBytes(out).starts_with("<?xml")) << ReadBytes(out).substr(0, 100);
  EXPECT_EQ(RunCli({"check", out, "--par", par}).out, "0 errors, 0 warnings in 1 IDoc of 1 file\n");
}

// A file that cannot be checked is told, the others are checked, and the
// exit code says that not all were.
TEST(Verdict, CheckGoesOnPastAFileItCannotRead) {
  TScratchFolder scratch;
  const std::string missing = scratch.File("missing.idoc");
  const std::string prose = scratch.Write("notes.txt", NoIDocs()[0].bytes);
  const TRun run = RunCli({"check", "--json", kOrders, missing, prose, "--par", kOrdersPar});
  EXPECT_EQ(run.exitCode, 2);
  const json result = json::parse(run.out);
  ASSERT_EQ(result["files"].size(), 3u);
  EXPECT_FALSE(result["files"][0]["idocs"].empty());
  EXPECT_FALSE(result["files"][0].contains("error"));
  EXPECT_EQ(result["files"][1]["file"], missing);
  EXPECT_EQ(result["files"][1]["error"], "File not found: " + missing);
  EXPECT_EQ(result["files"][2]["error"], prose + ": not an IDoc file: no control record at the start");
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{"varnel-cli: File not found: " + missing,
                                      "varnel-cli: " + prose + ": not an IDoc file: no control record at the start"}));

  const TRun text = RunCli({"check", kOrders, missing, "--par", kOrdersPar});
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_TRUE(text.out.ends_with(" in 1 IDoc of 1 file; 1 file not checked\n")) << text.out;
}

// --par names a structure file: anything else stops the command, whichever.
TEST(Verdict, AParFileThatIsNoStructureFileIsRefused) {
  TScratchFolder scratch;
  const std::string notes = scratch.Write("README.md", NoIDocs()[0].bytes);
  const std::string out = scratch.File("out.idoc");
  const std::vector<std::vector<std::string>> commands = {{"check", kOrders},        {"dump", kOrders},
                                                          {"stats", kOrders},        {"defs"},
                                                          {"convert", kOrders, out}, {"renumber", kOrders, out}};
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--par", kOrdersPar, "--par", notes});
    const TRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "varnel-cli: " + notes + ": not a structure file: no segment or control record definition found in it\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

// Written with any delimiter offered, a file reads back as written: checked
// alike, converted without --delimiter to the same bytes, converted back to
// the original. Read as LF, an LF CR file once gave 83 errors here.
TEST(Verdict, EveryDelimiterRoundTripsAndConvertKeepsTheFilesOwn) {
  const std::string idoc = kReal + "/bots-plugins/ORDERS01005.idoc";
  const std::string par = std::string(VARNEL_SAPIDOC_DIR) + "/ORDERS01.par";
  if (!fs::exists(idoc)) GTEST_SKIP() << "no real data";
  const TRun original = RunCli({"check", idoc, "--par", par});
  ASSERT_EQ(original.exitCode, 0) << original.out;
  TScratchFolder scratch;
  for (const char* delimiter : {"none", "cr", "lf", "crlf", "lfcr"}) {
    SCOPED_TRACE(delimiter);
    const std::string written = scratch.File(std::string("written.") + delimiter);
    ASSERT_EQ(RunCli({"convert", idoc, written, "--delimiter", delimiter, "--par", par}).exitCode, 0);
    const TRun check = RunCli({"check", written, "--par", par});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, original.out.substr(original.out.rfind('\n', original.out.size() - 2) + 1)) << check.out;
    const std::string same = scratch.File(std::string("same.") + delimiter);
    const TRun keep = RunCli({"convert", written, same, "--par", par});
    EXPECT_EQ(keep.exitCode, 0) << keep.err;
    EXPECT_EQ(keep.err, "");
    EXPECT_TRUE(ReadBytes(same) == ReadBytes(written));
    if (std::string(delimiter) == "none") continue;  // its records are filled to their widths
    const std::string back = scratch.File(std::string("back.") + delimiter);
    ASSERT_EQ(RunCli({"convert", written, back, "--delimiter", "lf", "--par", par}).exitCode, 0);
    EXPECT_TRUE(ReadBytes(back) == ReadBytes(idoc));
  }
}

// A file cut in the middle of a record: every command that reads it says so,
// and check reports it as a warning.
TEST(Verdict, ARecordCutShortIsTold) {
  const std::string truncated = kReal + "/erpl-idoc/truncated.idoc";
  if (!fs::exists(truncated)) GTEST_SKIP() << "no real data";
  const std::string notice = "varnel-cli: " + truncated +
                             ": Record 2 (E1SBO_CRE) is cut short: the file ends after 300 of its 1063 characters";
  TScratchFolder scratch;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"stats", truncated},
                                               {"dump", truncated},
                                               {"convert", truncated, scratch.File("out")},
                                               {"check", "--json", truncated}}) {
    SCOPED_TRACE(args[0]);
    const TRun run = RunCli(args);
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{notice});
  }
  const json result = json::parse(RunCli({"check", "--json", truncated}).out);
  const json& findings = result["files"][0]["idocs"][0]["findings"];
  ASSERT_FALSE(findings.empty());
  const json& last = findings.back();
  EXPECT_EQ(last["code"], "truncated");
  EXPECT_EQ(last["severity"], "warning");
  EXPECT_EQ(last["record"], 2);
  const TRun whole = RunCli({"check", "--json", kReal + "/erpl-idoc/flight.idoc"});
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out.find("truncated"), std::string::npos);
}

TEST(Verdict, DumpHelpNamesEveryFormatItReads) {
  const TRun run = RunCli({"dump", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("IDoc-XML"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("JSON of dump"), std::string::npos) << run.out;
}

}  // namespace

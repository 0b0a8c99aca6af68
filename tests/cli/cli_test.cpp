// Runs the varnel-cli binary on the fixtures in tests/data/cli and compares its
// output with golden files.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "clirun.h"
#include "varnelversion.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

// Every RunCli call without a cwd runs in this folder, so fixture names such as small.idoc and
// small.par are given relative to it; VARNEL_TEST_DATA_DIR comes from the build.
const std::string kDataDir = std::string(VARNEL_TEST_DATA_DIR) + "/cli";

// Runs `program` with `args` in the folder `cwd`.
TRun RunCli(const std::vector<std::string>& args, const std::string& cwd = kDataDir,
            const std::string& program = VARNEL_CLI_PATH) {
  // No input file is passed, so RunProgram gives the child an empty standard input; `program` can
  // also be a copy of the binary, as the settings test below uses to move it out of the build
  // folder.
  return RunProgram(program, args, cwd);
}

// --- output compared with golden files

struct TGoldenCase {
  // Printed by PrintTo below, so a failing case is named by this text rather than by the bytes of
  // the whole struct.
  const char* title;
  std::vector<std::string> args;
  // Name of the golden file, relative to kDataDir; a .jsonl suffix makes the JSON comparison go
  // line by line.
  const char* golden;
  // True: both sides are parsed as JSON and compared as values, so spacing and key order do not
  // count; false: output and golden must match byte for byte.
  bool isJson;
};

void PrintTo(const TGoldenCase& c, std::ostream* os) { *os << c.title; }

class GoldenOutput : public ::testing::TestWithParam<TGoldenCase> {};

TEST_P(GoldenOutput, MatchesTheGoldenFile) {
  const TGoldenCase& c = GetParam();
  const TRun run = RunCli(c.args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Anything written to standard error fails the case, even when the exit code is 0.
  EXPECT_EQ(run.err, "");
  const std::string golden = ReadBytes(kDataDir + "/" + c.golden);
  // An empty golden file would let an empty output pass the byte comparison, so the case stops
  // here instead.
  ASSERT_FALSE(golden.empty()) << c.golden;
  if (!c.isJson) {
    EXPECT_EQ(run.out, golden);
    return;
  }
  // One JSON value per line or one for the whole output: compare value by value.
  std::vector<json> got, want;
  // stats.jsonl, for example, holds one object per input file; each line is parsed on its own, and
  // the two lists must match in count and order.
  if (std::string(c.golden).ends_with(".jsonl")) {
    std::istringstream gotLines(run.out), wantLines(golden);
    for (std::string line; std::getline(gotLines, line);) got.push_back(json::parse(line));
    for (std::string line; std::getline(wantLines, line);) want.push_back(json::parse(line));
  } else {
    got.push_back(json::parse(run.out));
    want.push_back(json::parse(golden));
  }
  EXPECT_EQ(got, want);
}

// The cases put --par before the sub-command, after it and after the file, so the option must be
// accepted wherever it stands.
const TGoldenCase kGoldenCases[] = {
    {"dump with the options after the sub-command", {"dump", "--par", "small.par", "small.idoc"}, "dump.json", true},
    {"defs with the options before it", {"--par", "small.par", "defs"}, "defs.json", true},
    {"stats with the options after the file", {"stats", "small.idoc", "--par", "small.par"}, "stats.jsonl", true},
    {"dump as text", {"--par", "small.par", "dump", "--text", "small.idoc"}, "dump.txt", false},
};

INSTANTIATE_TEST_SUITE_P(Cli, GoldenOutput, ::testing::ValuesIn(kGoldenCases));

TEST(Cli, DumpListsEveryFileInOneObject) {
  // Two files in one dump give one object with a documents array in argument order, not one output
  // per file.
  const TRun run = RunCli({"dump", "--par", "small.par", "small.idoc", "convert_crlf.idoc"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json result = json::parse(run.out);
  ASSERT_EQ(result["documents"].size(), 2u);
  // Each file is read with its own delimiter: nothing carries over.
  EXPECT_EQ(result["documents"][0]["delimiter"], "\n");
  EXPECT_EQ(result["documents"][1]["delimiter"], "\r\n");
  // Equal records show that convert_crlf.idoc holds the same records as small.idoc once its CR LF
  // line ends are taken off.
  EXPECT_EQ(result["documents"][0]["records"], result["documents"][1]["records"]);
}

TEST(Cli, BuiltInDefinitionsReadTheSample) {
  TScratchFolder scratch;
  // The settings file is named but never created, so this run must fail with exit code 2 rather
  // than fall back to defaults.
  const TRun defs = RunCli({"--settings", scratch.File("none.ini"), "defs"});
  EXPECT_EQ(defs.exitCode, 2) << "a --settings file that is not there is an error";
  // A settings file with only an empty [Config] section lists no structure files, so the
  // definitions built into the program are used, reported with the indicator Auto.
  std::ofstream(scratch.File("empty.ini")) << "[Config]\n";
  const TRun builtIn = RunCli({"--settings", scratch.File("empty.ini"), "defs"});
  ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;
  const json set = json::parse(builtIn.out);
  EXPECT_EQ(set["indicator"], "Auto");
  EXPECT_EQ(set["definitions"].size(), 38u);

  // The built-in definitions must read the shipped DESADV sample: one IDoc, CR LF line ends, not
  // UTF-8, and an empty auto_defined list.
  const TRun stats = RunCli({"--settings", scratch.File("empty.ini"), "stats",
                             std::string(VARNEL_SOURCE_DIR) + "/examples/DESADV_sample.txt"});
  ASSERT_EQ(stats.exitCode, 0) << stats.err;
  // With a single input file, stats writes one JSON object, so the whole output is parsed at once.
  const json counts = json::parse(stats.out);
  EXPECT_EQ(counts["idocs"], 1);
  EXPECT_EQ(counts["auto_defined"], json::array());
  EXPECT_EQ(counts["delimiter"], "\r\n");
  EXPECT_EQ(counts["utf8"], false);
}

// A file of a Unicode system is told apart from single-byte files, so the user
// knows to set the IDoc code page to UTF-8.
TEST(Cli, StatsTellsAUtf8File) {
  const std::string utf8File = std::string(VARNEL_REALDATA_DIR) + "/rs-wwidocs/out_IDOC0000002382843157.txt";
  // The real-data folder may be absent on a machine; the test is then skipped rather than failed.
  if (!std::filesystem::exists(utf8File)) GTEST_SKIP() << "no real data";
  TScratchFolder scratch;
  std::ofstream(scratch.File("empty.ini")) << "[Config]\n";
  const TRun stats = RunCli({"--settings", scratch.File("empty.ini"), "stats", utf8File,
                             std::string(VARNEL_SOURCE_DIR) + "/examples/ORDERS.idoc"});
  ASSERT_EQ(stats.exitCode, 0) << stats.err;
  // With two files, stats writes one JSON line per file in argument order: the UTF-8 file first,
  // then the single-byte example.
  std::istringstream lines(stats.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(json::parse(first)["utf8"], true);
  EXPECT_EQ(json::parse(second)["utf8"], false);
}

// --- convert

struct TConvertCase {
  // The name passed to --delimiter; it also names the output file, so each case writes a file of
  // its own.
  const char* delimiter;
  std::string expected;  // the output: the file read with only its delimiters changed
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: for "a\nb" with "\n" to "\r\n", at is 1, the text becomes "a\r\nb", and the next search
  // starts at 3 and finds nothing.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(Cli, ConvertWritesEveryDelimiterAndKeepsTextBeyondTheFields) {
  // The LF file read; every record is written back as it stands there.
  const std::string lf = ReadBytes(kDataDir + "/small.idoc");
  // Guards the fixture: the record with the TAIL text must still be there, or the cases below
  // would not test text beyond the fields.
  ASSERT_NE(lf.find("    TAIL\tDATA BEYOND THE FIELDS  \t\n"), std::string::npos);
  // Without delimiters each record fills its width: 127 for this control record.
  std::string none;
  std::istringstream lines(lf);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests for the EDI_DC40 prefix: a control record is padded with blanks
    // to 127 bytes, every other record to 1063, and no line end is added.
    none += line.append((line.rfind("EDI_DC40", 0) == 0 ? 127 : 1063) - line.size(), ' ');
  }
  // lfcr puts CR after LF, so each record ends in LF CR; every expected output is the LF file with
  // only its line ends swapped.
  const TConvertCase cases[] = {
      {"crlf", Replace(lf, "\n", "\r\n")}, {"lf", lf},     {"cr", Replace(lf, "\n", "\r")},
      {"lfcr", Replace(lf, "\n", "\n\r")}, {"none", none},
  };
  TScratchFolder scratch;
  for (const TConvertCase& c : cases) {
    SCOPED_TRACE(c.delimiter);
    // Each output keeps its own name in the scratch folder, because the read-back below reopens
    // three of them.
    const std::string out = scratch.File(std::string("out.") + c.delimiter);
    const TRun run = RunCli({"convert", "small.idoc", out, "--delimiter", c.delimiter, "--par", "small.par"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // convert writes its result only to the target file; standard output stays empty.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(out), c.expected);
  }
  // What the writer pads, the reader trims again: every value reads back the same.
  const json original = json::parse(RunCli({"dump", "--par", "small.par", "small.idoc"}).out);
  // Three of the five outputs are dumped again, and each must give the same records as the
  // original.
  for (const char* delimiter : {"crlf", "lf", "none"}) {
    const json again =
        json::parse(RunCli({"dump", "--par", "small.par", scratch.File(std::string("out.") + delimiter)}).out);
    EXPECT_EQ(again["documents"][0]["records"], original["documents"][0]["records"]) << delimiter;
  }
}

// Converted with its own delimiter, every real file comes back as it was, as
// the window saves it: the same bytes.
TEST(Cli, ConvertWithTheFilesOwnDelimiterGivesTheSameBytes) {
  const std::string real = VARNEL_REALDATA_DIR;
  // Each case is the input file followed by any options for it; files absent from this machine are
  // skipped in the loop.
  const std::vector<std::vector<std::string>> cases = {
      {std::string(VARNEL_SOURCE_DIR) + "/examples/DESADV_sample.txt"},
      {std::string(VARNEL_SOURCE_DIR) + "/examples/ORDERS.idoc", "--par",
       std::string(VARNEL_SOURCE_DIR) + "/examples/ORDERS01.par"},
      {real + "/rs-wwidocs/out_IDOC0000002382843157.txt", "--par", real + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"},
      {real + "/rs-wwidocs/rivian_delfor02_wf7328346.txt", "--par", real + "/go-idoc2txt/delfor02.par"},
      {real + "/bots-plugins/WP_PLU003.idoc"},
      {real + "/erpl-idoc/flight.idoc"},
      {real + "/erpl-idoc/truncated.idoc"},
  };
  TScratchFolder scratch;
  std::ofstream(scratch.File("empty.ini")) << "[Config]\n";
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(args[0]);
    if (!std::filesystem::exists(args[0])) continue;
    // With --settings and its value in front, args[2] is the input file.
    args.insert(args.begin(), {"--settings", scratch.File("empty.ini")});
    std::vector<std::string> stats = args;
    stats.insert(stats.begin(), "stats");
    const TRun read = RunCli(stats);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The delimiter that stats reports for the file chooses the --delimiter name, so the file is
    // converted into the form it already has; anything other than CR LF, LF or CR counts as none.
    const std::string delimiter = json::parse(read.out)["delimiter"];
    const std::string name = delimiter == "\r\n" ? "crlf"
                             : delimiter == "\n" ? "lf"
                             : delimiter == "\r" ? "cr"
                                                 : "none";
    std::vector<std::string> convert = args;
    // Worked example: args {--settings, ini, file, --par, par} become {convert, file, out,
    // --delimiter, lf, --settings, ini, file, --par, par}; the second copy of file sits at index 5
    // + 2 = 7 and is erased.
    convert.insert(convert.begin(), {"convert", args[2], scratch.File("out"), "--delimiter", name});
    convert.erase(convert.begin() + 5 + 2);  // the input file named once
    const TRun run = RunCli(convert);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // EXPECT_TRUE over == prints no file contents on a mismatch.
    EXPECT_TRUE(ReadBytes(scratch.File("out")) == ReadBytes(args[2]));
  }
}

TEST(Cli, ConvertOfAFileWithoutDelimitersTakesEachRecordAtItsWidth) {
  // Two IDocs without delimiters: control records at their definition's
  // width (127), data records at 1063.
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(kDataDir + "/small.idoc"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // small.idoc must hold exactly five lines for the indices used below.
  ASSERT_EQ(lines.size(), 5u);
  // Trailing blanks and control characters are written as blanks: leave none to compare bytes.
  lines[3].erase(lines[3].find_last_not_of(" \t") + 1);
  // Pads with blanks up to `width`: for example, a 40-byte control record gains 87 blanks to reach
  // 127.
  const auto pad = [](std::string text, size_t width) { return text.append(width - text.size(), ' '); };
  // Record 0 is repeated as the fourth record, so the file holds two IDocs; lines[4] is not used.
  const std::vector<std::string> records = {pad(lines[0], 127), pad(lines[1], 1063), pad(lines[2], 1063),
                                            pad(lines[0], 127), pad(lines[3], 1063)};
  std::string fixed, delimited;
  for (const std::string& record : records) {
    fixed += record;
    delimited += record + "\n";
  }
  TScratchFolder scratch;
  // Binary mode keeps the bytes as built, with no line-end translation on Windows.
  std::ofstream(scratch.File("fixed.idoc"), std::ios::binary) << fixed;
  std::ofstream(scratch.File("delimited.idoc"), std::ios::binary) << delimited;
  // Both inputs, fixed-width and LF-delimited, are converted to CR LF with the same structure
  // file.
  for (const char* name : {"fixed", "delimited"}) {
    const TRun run = RunCli({"--par", "small.par", "convert", scratch.File(std::string(name) + ".idoc"),
                             scratch.File(std::string(name) + ".out"), "--delimiter", "crlf"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::string converted = ReadBytes(scratch.File("fixed.out"));
  // Reading the file without delimiters by record widths must give the same records as reading the
  // delimited one.
  EXPECT_EQ(converted, ReadBytes(scratch.File("delimited.out")));
  // Only the delimiters changed: every record keeps its bytes, fill included.
  EXPECT_EQ(converted, Replace(delimited, "\n", "\r\n"));
  // And back without delimiters: the same bytes as the file read.
  const TRun back = RunCli(
      {"--par", "small.par", "convert", scratch.File("fixed.out"), scratch.File("fixed.again"), "--delimiter", "none"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  // The round trip to none gives back the fixed-width input byte for byte.
  EXPECT_EQ(ReadBytes(scratch.File("fixed.again")), fixed);
}

TEST(Cli, ConvertOfUtf8TextCountsCharacters) {
  // Held as UTF-8, a field is as wide in characters as in a single-byte code
  // page, and the text beyond the fields starts at the same character.
  std::vector<std::string> lines;
  // Each single-byte letter of the fixture is replaced by its two-byte UTF-8 form, so byte counts
  // and character counts now differ.
  std::istringstream in(Replace(Replace(ReadBytes(kDataDir + "/small.idoc"), "\xfc", "\xc3\xbc"), "\xf6", "\xc3\xb6"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  std::string head = lines[1];
  const size_t characters = head.size() - 2;  // two letters of two bytes each
  // Pads head to 63 + 10 + 8 + 35 = 116 characters: its byte size less 2 is its character count,
  // so 116 minus that count blanks are appended, and the tail then starts at character 117.
  head.append(63 + 10 + 8 + 35 - characters, ' ');
  head += " TAIL \xc3\xbc";
  const std::string data = lines[0] + "\n" + head + "\n";
  TScratchFolder scratch;
  std::ofstream(scratch.File("utf8.idoc"), std::ios::binary) << data;
  // 65001 is the UTF-8 code page, given as both the internal and the external one so no conversion
  // takes place.
  const std::vector<std::string> utf8 = {"--par", "small.par", "--internal-cp", "65001", "--external-cp", "65001"};
  std::vector<std::string> args = utf8;
  args.insert(args.end(), {"convert", scratch.File("utf8.idoc"), scratch.File("utf8.out"), "--delimiter", "lf"});
  const TRun run = RunCli(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Converting to LF must not change a byte; widths counted in bytes would cut or shift the UTF-8
  // field and the tail.
  EXPECT_EQ(ReadBytes(scratch.File("utf8.out")), data);
  args = utf8;
  args.insert(args.end(), {"dump", scratch.File("utf8.out")});
  const json dump = json::parse(RunCli(args).out);
  // Field 8 of the data record must read back as whole characters, with its quotes and backslash
  // intact.
  EXPECT_EQ(dump["documents"][0]["records"][1]["fields"][8]["value"], "M\u00fcller & \"S\u00f6hne\"\\Co");
}

TEST(Cli, ConvertKeepsTheIDocCodePage) {
  // Read as 850 into 1252 and written back: the bytes must not change.
  TScratchFolder scratch;
  const std::string in = scratch.File("in.idoc");
  std::string data = ReadBytes(kDataDir + "/small.idoc");
  data = Replace(Replace(data, "\xfc", "\x81"), "\xf6", "\x94");  // u and o umlaut in code page 850
  std::ofstream(in, std::ios::binary) << data;
  const std::string out = scratch.File("out.idoc");
  // --external-cp 850 says how the file is encoded; --internal-cp 1252 is the code page the values
  // are held in while the file is read.
  const TRun run = RunCli(
      {"--par", "small.par", "--internal-cp", "1252", "--external-cp", "850", "convert", in, out, "--delimiter", "lf"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The written file must still hold the code-page-850 bytes, not their 1252 counterparts.
  EXPECT_NE(ReadBytes(out).find("M\x81ller & \"S\x94hne\"\\Co"), std::string::npos);
  const json dump =
      json::parse(RunCli({"--par", "small.par", "--internal-cp", "1252", "--external-cp", "850", "dump", in}).out);
  // Dumping the input with the same code pages decodes the 850 bytes to the expected letters.
  EXPECT_EQ(dump["documents"][0]["records"][1]["fields"][8]["value"], "M\u00fcller & \"S\u00f6hne\"\\Co");
}

TEST(Cli, AFailedConvertLeavesTheTargetAlone) {
  TScratchFolder scratch;
  const std::string out = scratch.File("out.idoc");
  // The target is filled first, so any write to it by a failed convert would show.
  std::ofstream(out) << "keep me";
  const TRun run = RunCli({"convert", "missing.idoc", out, "--delimiter", "lf", "--par", "small.par"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadBytes(out), "keep me");
  // Text beyond a record's width has no place in a file without delimiters.
  const std::string wide = scratch.File("wide.idoc");
  std::string data = ReadBytes(kDataDir + "/small.idoc");
  // Inserting text before the first line end makes record 1, the control record, longer than its
  // width of 127.
  data.insert(data.find('\n'), " BEYOND");
  std::ofstream(wide, std::ios::binary) << data;
  const TRun beyond = RunCli({"convert", wide, out, "--delimiter", "none", "--par", "small.par"});
  // Converting to none must fail with exit code 2 and a message naming the file, the record and
  // its width, and the target must stay as it was.
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_NE(beyond.err.find(wide + ": record 1 (EDI_DC40) holds text beyond position 127"), std::string::npos)
      << beyond.err;
  EXPECT_EQ(ReadBytes(out), "keep me");
  // A target in a folder that does not exist fails with exit code 2, and the message names the
  // path.
  const TRun noFolder = RunCli({"convert", "small.idoc", scratch.File("no/such/folder/out.idoc"), "--delimiter", "lf"});
  EXPECT_EQ(noFolder.exitCode, 2);
  EXPECT_NE(noFolder.err.find("no/such/folder/out.idoc"), std::string::npos) << noFolder.err;
}

// --- errors: exit code 2 and one line on standard error that says what and where

struct TErrorCase {
  const char* title;
  std::vector<std::string> args;
  std::string message;  // a part of the line
};

void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.title; }

class UsageErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(UsageErrors, ExitWithCodeTwoAndOneLine) {
  const TErrorCase& c = GetParam();
  const TRun run = RunCli(c.args);
  EXPECT_EQ(run.exitCode, 2);
  ASSERT_FALSE(run.err.empty());
  EXPECT_TRUE(run.err.starts_with("varnel-cli: ")) << run.err;
  // One newline, and only at the end: the first '\n' is the last byte. The ASSERT above keeps err
  // non-empty, so size() - 1 cannot wrap around.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
  // Any CR that RunProgram did not strip as part of a CR LF pair stays in err and fails here.
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// Each case needs only part of the message on standard error. The case with blanks, quotes and
// backslashes expects a newline right after the argument, so the argument must arrive with all its
// trailing backslashes.
const TErrorCase kErrorCases[] = {
    {"no sub-command", {}, "A subcommand is required"},
    {"unknown sub-command", {"--par", "small.par", "show", "small.idoc"}, "Unknown sub-command show"},
    {"dump without a file", {"dump", "--par", "small.par"}, "FILE is required"},
    {"missing input file",
     {"dump", "--par", "small.par", "small.idoc", "nothere.idoc"},
     "File not found: nothere.idoc"},
    {"missing stats file", {"stats", "nothere.idoc"}, "File not found: nothere.idoc"},
    // The program is started without a shell: blanks, quotes and backslashes
    // (before a quote and at the end, where Windows command lines double them)
    // must arrive as they were.
    {"an argument of blanks, quotes and backslashes",
     {"stats", "a b\" \\\"c\\ \\"},
     "File not found: a b\" \\\"c\\ \\\n"},
    {"missing structure file", {"--par", "nothere.par", "defs"}, "Structure file not found: nothere.par"},
    {"missing settings file", {"defs", "--settings", "nothere.ini"}, "Settings file not found: nothere.ini"},
    {"convert with an unknown delimiter", {"convert", "small.idoc", "out.idoc", "--delimiter", "tab"}, "tab"},
    {"an unknown code page", {"--internal-cp", "4242", "defs"}, "Code page 4242 (--internal-cp) is not available"},
    {"a code page that is not a number", {"--external-cp", "latin", "defs"}, "--external-cp"},
};

INSTANTIATE_TEST_SUITE_P(Cli, UsageErrors, ::testing::ValuesIn(kErrorCases));

TEST(Cli, AParseErrorNamesFileLineAndCause) {
  TScratchFolder scratch;
  const std::string par = scratch.File("broken.par");
  std::ofstream(par) << "* no segment yet\n  LENGTH  000010\n";
  const TRun run = RunCli({"--par", par, "defs"});
  EXPECT_EQ(run.exitCode, 2);
  // The message names the file, the text of the line and its number in parentheses, and then the
  // cause after the colon; nothing goes to standard output.
  EXPECT_TRUE(run.err.starts_with("varnel-cli: Parsing Error. File " + par + " line LENGTH  000010 (2): ")) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Cli, EverySubCommandHasHelp) {
  // --help on each sub-command exits with 0 and prints usage on standard output.
  for (const char* sub : {"dump", "defs", "convert", "stats", "codepages"}) {
    const TRun run = RunCli({sub, "--help"});
    EXPECT_EQ(run.exitCode, 0) << sub;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << sub;
  }
}

TEST(Cli, CodePagesAreListedWithTheirNumbersFirst) {
  const TRun run = RunCli({"codepages"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A listing line starts with the code page number, two blanks and an opening parenthesis.
  EXPECT_NE(run.out.find("\n1252  ("), std::string::npos) << run.out;
  // No line of the list starts with code page 0, neither the first line nor any line after a
  // newline.
  EXPECT_EQ(run.out.find("\n0 "), std::string::npos);
  EXPECT_FALSE(run.out.starts_with("0 "));
}

// The settings file the window uses: varnel.ini beside the program (a portable
// copy), else the user's; entries relative to its folder.
TEST(Cli, SettingsOfThePortableCopyOrTheUserAreFoundFromAnyFolder) {
  TScratchFolder scratch;
  // A copy of the binary in scratch/bin, so that the settings found beside it are only the ones
  // this test writes.
  const std::string program = scratch.File("bin/varnel-cli");
#ifdef _WIN32
  // The variable that points the program at the user's configuration folder: APPDATA on Windows,
  // XDG_CONFIG_HOME elsewhere; the folder names also differ in letter case.
  const char* const userVariable = "APPDATA";
  const std::string userFolder = "config/Varnel";
#else
  const char* const userVariable = "XDG_CONFIG_HOME";
  const std::string userFolder = "config/varnel";
#endif
  fs::create_directories(scratch.File("bin/defs"));
  fs::create_directories(scratch.File(userFolder + "/defs"));
  fs::copy_file(VARNEL_CLI_PATH, program);
  // owner_all gives the copy execute permission so that it can be started.
  fs::permissions(program, fs::perms::owner_all);
  fs::copy_file(kDataDir + "/small.par", scratch.File("bin/defs/small.par"));
  fs::copy_file(kDataDir + "/small.par", scratch.File(userFolder + "/defs/user.par"));
  // The variable is saved and then pointed at scratch/config, so the user settings come from this
  // test's folder; it is set back after the last run.
  const char* saved = std::getenv(userVariable);
  const std::string previous = saved ? saved : "";
  setenv(userVariable, scratch.File("config").c_str(), 1);

  // Run from the scratch folder itself, with no varnel.ini beside the copy or in the user folder:
  // the built-in definitions answer with Auto.
  const TRun none = RunCli({"defs"}, scratch.File(""), program);
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(json::parse(none.out)["indicator"], "Auto");

  // The user's file, with CR LF line ends, names defs/user.par relative to its own folder, not to
  // the working folder kDataDir.
  std::ofstream(scratch.File(userFolder + "/varnel.ini")) << "[Files]\r\nParFile1=defs/user.par\r\n";
  const TRun user = RunCli({"defs"}, kDataDir, program);
  ASSERT_EQ(user.exitCode, 0) << user.err;
  EXPECT_EQ(json::parse(user.out)["indicator"], "1 PAR") << user.out;

  // The portable copy's file wins over the user's.
  std::ofstream(scratch.File("bin/varnel.ini")) << "[Files]\r\nParFile1=defs/small.par\r\nParFile2=gone.par\r\n";
  const TRun listed = RunCli({"defs"}, kDataDir, program);
  // The variable is restored, or removed if it was unset before, ahead of the remaining checks.
  if (saved)
    setenv(userVariable, previous.c_str(), 1);
  else
    unsetenv(userVariable);
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out), json::parse(ReadBytes(kDataDir + "/defs.json")));
}

TEST(Cli, VersionIsTheProjectVersion) {
  const TRun run = RunCli({"--version"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The version line carries kVersion from varnelversion.h and ends in a single newline.
  EXPECT_EQ(run.out, std::string("varnel-cli ") + varnel::kVersion + "\n");
}

}  // namespace

// varnel-cli -j N and folder arguments: several files at once give the same
// bytes, the same notes and the same exit code as one after the other, a
// failing file included; convert writes several inputs into a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clirun.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kExamples = std::string(VARNEL_SOURCE_DIR) + "/examples";
const std::string kCliData = std::string(VARNEL_TEST_DATA_DIR) + "/cli";
const std::string kOrdersPar = kExamples + "/ORDERS01.par";
const std::string kRealData = VARNEL_REALDATA_DIR;

// A folder of inputs: sample files copied under names that sort in a known
// order, one without a control record (a note on stderr), one in a sub-folder.
struct TInputs {
  TScratchFolder scratch;
  std::string folder;
  std::string settings;

  TInputs() {
    folder = scratch.File("in");
    fs::create_directories(folder + "/sub");
    settings = scratch.File("empty.ini");
    std::ofstream(settings).flush();
    const std::vector<std::pair<std::string, std::string>> files = {
        {kExamples + "/ORDERS.idoc", "a_orders.idoc"},      {kExamples + "/DESADV_sample.txt", "b_desadv.txt"},
        {kCliData + "/small.idoc", "c_small.idoc"},         {kCliData + "/convert_crlf.idoc", "d_crlf.idoc"},
        {kExamples + "/ORDERS.idoc", "sub/e_orders.idoc"},
    };
    for (const auto& [from, to] : files) fs::copy_file(from, folder + "/" + to);
    std::ofstream(folder + "/c_notanidoc.txt") << "HELLO WORLD this is no IDoc\n";
  }

  [[nodiscard]] TRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--settings", settings, "--par", kOrdersPar});
    return RunProgram(VARNEL_CLI_PATH, args);
  }
};

void ExpectSameRun(const TRun& one, const TRun& many, const std::string& what) {
  EXPECT_EQ(one.exitCode, many.exitCode) << what << "\n" << many.err;
  EXPECT_EQ(one.out, many.out) << what;
  EXPECT_EQ(one.err, many.err) << what;
}

TEST(CliParallel, EveryCommandWritesTheSameBytesWithManyJobsAsWithOne) {
  const TInputs inputs;
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"check", "--json"}, {"stats"}, {"dump"}, {"dump", "--text"},
  };
  for (const auto& command : commands) {
    for (const bool recursive : {false, true}) {
      std::vector<std::string> args = command;
      if (recursive) args.push_back("-r");
      args.push_back(inputs.folder);
      std::vector<std::string> one = args;
      one.insert(one.end(), {"-j", "1"});
      std::vector<std::string> many = args;
      many.insert(many.end(), {"-j", "3"});
      const TRun sequential = inputs.Run(one);
      const std::string what = command.front() + (command.size() > 1 ? " " + command[1] : "") +
                               (recursive ? " -r" : "");
      EXPECT_NE(sequential.out.find("c_small.idoc"), std::string::npos) << what << "\n" << sequential.err;
      EXPECT_EQ(sequential.out.find("e_orders.idoc") != std::string::npos, recursive) << what;
      ExpectSameRun(sequential, inputs.Run(many), what);
    }
  }
}

TEST(CliParallel, AFolderMeansItsFilesInNameOrderAsIfEachWereNamed) {
  const TInputs inputs;
  const TRun byFolder = inputs.Run({"stats", inputs.folder, "-j", "2"});
  const TRun byName = inputs.Run({"stats", inputs.folder + "/a_orders.idoc", inputs.folder + "/b_desadv.txt",
                                  inputs.folder + "/c_notanidoc.txt", inputs.folder + "/c_small.idoc",
                                  inputs.folder + "/d_crlf.idoc", "-j", "1"});
  ExpectSameRun(byName, byFolder, "folder vs names");
  const TRun empty = inputs.Run({"stats", inputs.scratch.File("none"), "-j", "2"});
  fs::create_directories(inputs.scratch.File("none"));
  const TRun noFiles = inputs.Run({"stats", inputs.scratch.File("none")});
  EXPECT_EQ(noFiles.exitCode, 2);
  EXPECT_NE(noFiles.err.find("holds no files"), std::string::npos) << noFiles.err;
  EXPECT_EQ(empty.exitCode, 2);
}

// A file that fails in the middle: the files before it are written, its error
// ends the run, the files after it are not written, with any number of jobs.
TEST(CliParallel, AFailingFileStopsTheRunWhereOneJobWouldStop) {
  const TInputs inputs;
  // JSON holding two documents cannot be dumped as one file's document.
  const TRun two = inputs.Run({"dump", inputs.folder + "/a_orders.idoc", inputs.folder + "/c_small.idoc"});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  std::ofstream(inputs.folder + "/c_two.json", std::ios::binary) << two.out;
  for (const std::string command : {"dump", "stats"}) {
    const TRun one = inputs.Run({command, inputs.folder, "-j", "1"});
    EXPECT_EQ(one.exitCode, 2) << command;
    EXPECT_NE(one.err.find("c_two.json"), std::string::npos) << one.err;
    EXPECT_EQ(one.out.find("d_crlf.idoc"), std::string::npos) << command;
    for (const std::string jobs : {"2", "4"}) ExpectSameRun(one, inputs.Run({command, inputs.folder, "-j", jobs}), command);
  }
}

// A data record line: SEGNAM, MANDT, DOCNUM, SEGNUM, PSGNUM, HLEVEL, then the segment's data.
std::string DataLine(const std::string& name, const std::string& data) {
  return name + std::string(30 - name.size(), ' ') + "100" + "0000000000000042" + "000001" + "000000" + "02" + data;
}

// `text` without its first line (a table's header).
std::string AfterFirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// The definitions a read makes up for segment names the loaded ones do not
// know are the reading file's own: a later file whose segment name begins
// that made-up name (Z2ABCDE after Z2ABCDE001, rivian's E2EDK09 after the
// E2EDK09003 of another DELFOR02 file) is read as when it is read alone, with
// one job and with many.
TEST(CliParallel, AFileIsReadAsAloneWhateverFilesWereReadBefore) {
  const TInputs inputs;
  const std::string made = inputs.scratch.File("made");
  fs::create_directories(made);
  std::ifstream small(kCliData + "/small.idoc", std::ios::binary);
  std::string control;
  std::getline(small, control);
  std::ofstream(made + "/a_first.idoc", std::ios::binary) << control << "\n" << DataLine("Z2ABCDE001", "first") << "\n";
  std::ofstream(made + "/b_later.idoc", std::ios::binary) << control << "\n" << DataLine("Z2ABCDE", "later") << "\n";
  std::vector<std::vector<std::string>> inputSets = {{made + "/a_first.idoc", made + "/b_later.idoc"}};
  const std::string delfor = kRealData + "/rs-wwidocs/out_IDOC0000003073899750.txt";
  const std::string rivian = kRealData + "/rs-wwidocs/rivian_delfor02_wf7328346.txt";
  if (fs::exists(delfor) && fs::exists(rivian)) inputSets.push_back({delfor, rivian});

  enum TCompare { kTextTail, kCsvTail, kJsonLast };
  struct TCase {
    std::vector<std::string> command;
    TCompare compare;
    const char* list;  // kJsonLast: the member that lists the files
  };
  const std::vector<TCase> cases = {
      {{"dump", "--text"}, kTextTail, ""}, {{"stats"}, kTextTail, ""},
      {{"dump"}, kJsonLast, "documents"},  {{"check", "--json"}, kJsonLast, "files"},
      {{"export", "--csv", "-"}, kCsvTail, ""},
  };
  for (const std::vector<std::string>& files : inputSets) {
    const std::string later = files.back();
    for (const TCase& c : cases) {
      const std::string what = c.command.front() + (c.command.size() > 1 ? " " + c.command[1] : "") + " " + later;
      std::vector<std::string> args = c.command;
      args.insert(args.end(), files.begin(), files.end());
      std::vector<std::string> one = args;
      // export takes no -j; one after the other is all it does.
      if (c.compare != kCsvTail) one.insert(one.end(), {"-j", "1"});
      const TRun all = inputs.Run(one);
      std::vector<std::string> aloneArgs = c.command;
      aloneArgs.push_back(later);
      const TRun alone = inputs.Run(aloneArgs);
      ASSERT_LE(all.exitCode, 1) << what << "\n" << all.err;
      ASSERT_EQ(all.exitCode, alone.exitCode) << what << "\n" << alone.err;
      if (c.compare == kJsonLast) {
        const json many = json::parse(all.out)[c.list];
        const json single = json::parse(alone.out)[c.list];
        ASSERT_EQ(many.size(), files.size()) << what;
        ASSERT_EQ(single.size(), 1u) << what;
        EXPECT_EQ(many.back(), single.front()) << what;
      } else {
        const std::string tail = c.compare == kCsvTail ? AfterFirstLine(alone.out) : alone.out;
        ASSERT_FALSE(tail.empty()) << what;
        ASSERT_GE(all.out.size(), tail.size()) << what;
        EXPECT_EQ(all.out.substr(all.out.size() - tail.size()), tail) << what;
      }
      if (c.compare != kCsvTail) {
        std::vector<std::string> many = args;
        many.insert(many.end(), {"-j", "2"});
        ExpectSameRun(all, inputs.Run(many), what);
      }
    }
    // A conversion into a folder is the conversion of the file alone.
    const std::string out = inputs.scratch.File("converted");
    fs::remove_all(out);
    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), files.begin(), files.end());
    convert.insert(convert.end(), {out, "--to", "json", "-j", "1"});
    const TRun folder = inputs.Run(convert);
    ASSERT_EQ(folder.exitCode, 0) << folder.err;
    const std::string single = inputs.scratch.File("alone.json");
    const TRun alone = inputs.Run({"convert", later, single, "--to", "json"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(ReadBytes((fs::path(out) / fs::path(later).filename()).replace_extension("json").string()),
              ReadBytes(single))
        << later;
  }
}

// Far more files than are worked on at once (a few dozen): outputs, notes and
// the file whose failure stops the run come out as one after the other gives
// them, whichever worker read them.
TEST(CliParallel, FarMoreFilesThanAreWorkedOnAtOnceKeepTheirOrder) {
  const TInputs inputs;
  const std::string many = inputs.scratch.File("many");
  fs::create_directories(many);
  const std::vector<std::string> sources = {kExamples + "/ORDERS.idoc", kCliData + "/small.idoc",
                                            kExamples + "/DESADV_sample.txt"};
  auto name = [&many](int i) {
    const std::string number = std::to_string(i);
    return many + "/f" + std::string(3 - number.size(), '0') + number + ".idoc";
  };
  for (int i = 0; i < 90; ++i) {
    if (i % 10 == 7) {
      std::ofstream(name(i)) << DataLine("Z2ABCDE", "no control record before it") << "\n";
    } else {
      fs::copy_file(sources[static_cast<size_t>(i) % sources.size()], name(i));
    }
  }
  const std::vector<std::vector<std::string>> commands = {{"check"}, {"check", "--json"}, {"stats"}, {"dump", "--text"}};
  for (const auto& command : commands) {
    std::vector<std::string> args = command;
    args.push_back(many);
    std::vector<std::string> one = args;
    one.insert(one.end(), {"-j", "1"});
    const TRun sequential = inputs.Run(one);
    const std::string what = command.front() + (command.size() > 1 ? " " + command[1] : "");
    EXPECT_NE(sequential.out.find("f089.idoc"), std::string::npos) << what << "\n" << sequential.err;
    EXPECT_NE(sequential.err.find("f077.idoc"), std::string::npos) << what;
    for (const std::string jobs : {"2", "5"}) {
      std::vector<std::string> parallel = args;
      parallel.insert(parallel.end(), {"-j", jobs});
      ExpectSameRun(sequential, inputs.Run(parallel), what + " -j " + jobs);
    }
  }
  // A file that cannot be dumped, far into the run, ends it there.
  const TRun two = inputs.Run({"dump", name(0), name(1)});
  ASSERT_EQ(two.exitCode, 0) << two.err;
  std::ofstream(many + "/f070.json", std::ios::binary) << two.out;
  const TRun stopped = inputs.Run({"dump", many, "-j", "1"});
  EXPECT_EQ(stopped.exitCode, 2);
  EXPECT_NE(stopped.out.find("f069.idoc"), std::string::npos);
  EXPECT_EQ(stopped.out.find("f071.idoc"), std::string::npos);
  for (const std::string jobs : {"2", "5"}) ExpectSameRun(stopped, inputs.Run({"dump", many, "-j", jobs}), "dump -j " + jobs);
}

TEST(CliParallel, ConvertWritesEachInputIntoTheFolderAsAConvertOfItsOwn) {
  const TInputs inputs;
  const std::string out = inputs.scratch.File("out");
  const TRun many = inputs.Run({"convert", inputs.folder + "/a_orders.idoc", inputs.folder + "/b_desadv.txt",
                                inputs.folder + "/c_small.idoc", out, "--to", "json", "-j", "2"});
  ASSERT_EQ(many.exitCode, 0) << many.err;
  for (const std::string name : {"a_orders", "b_desadv", "c_small"}) {
    const std::string single = inputs.scratch.File(name + ".json");
    std::string in = inputs.folder + "/" + name + (name == "b_desadv" ? ".txt" : ".idoc");
    const TRun one = inputs.Run({"convert", in, single, "--to", "json"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(ReadBytes(out + "/" + name + ".json"), ReadBytes(single)) << name;
  }
  // A file of the folder that is no IDoc file is refused, as convert refuses it alone.
  const TRun refused = inputs.Run({"convert", inputs.folder, inputs.scratch.File("refused"), "-r", "--delimiter", "lf"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("c_notanidoc.txt: not an IDoc file"), std::string::npos) << refused.err;
  fs::remove(inputs.folder + "/c_notanidoc.txt");
  // A folder with -r keeps the sub-folders; flat output keeps the names.
  const TRun tree = inputs.Run({"convert", inputs.folder, inputs.scratch.File("flat"), "-r", "--delimiter", "lf"});
  ASSERT_EQ(tree.exitCode, 0) << tree.err;
  EXPECT_TRUE(fs::exists(inputs.scratch.File("flat/sub/e_orders.idoc")));
  const TRun clash = inputs.Run({"convert", inputs.folder + "/a_orders.idoc", inputs.folder + "/sub/e_orders.idoc",
                                 inputs.folder + "/../in/a_orders.idoc", out, "--to", "xml"});
  EXPECT_EQ(clash.exitCode, 2);
  EXPECT_NE(clash.err.find("would be written to"), std::string::npos) << clash.err;
}

}  // namespace

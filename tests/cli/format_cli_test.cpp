// varnel-cli convert between flat files, IDoc-XML and the JSON of dump, as a
// user or a script runs it: same bytes back, edits through jq-like changes,
// standard input and output, the real IDoc-XML files.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clirun.h"

namespace {

using namespace varnel::clitest;
namespace fs = std::filesystem;
using nlohmann::json;

const std::string kExamples = std::string(VARNEL_SOURCE_DIR) + "/examples";
const std::string kRealData = VARNEL_REALDATA_DIR;

// Runs varnel-cli with its own empty settings; `input` (a file) becomes its standard input.
TRun RunCli(const TScratchFolder& scratch, const std::vector<std::string>& args, const std::string& input = {}) {
  // Its own empty settings: no settings file of the user counts.
  if (!fs::exists(scratch.File("empty.ini"))) std::ofstream(scratch.File("empty.ini")).flush();
  std::vector<std::string> all = {"--settings", scratch.File("empty.ini")};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(VARNEL_CLI_PATH, all, {}, input);
}

// Every flat file here, with and without its structure file: flat -> JSON -> flat.
TEST(JsonRoundTrip, EveryFileComesBackByteForByte) {
  struct TCase {
    std::string file;
    std::vector<std::string> pars;
  };
  std::vector<TCase> cases = {{kExamples + "/DESADV_sample.txt", {}},
                              {kExamples + "/ORDERS.idoc", {kExamples + "/ORDERS01.par"}}};
  if (fs::exists(kRealData)) {
    const std::string invoicPar = kRealData + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par";
    const std::string delforPar = kRealData + "/go-idoc2txt/delfor02.par";
    for (const char* f : {"rs-wwidocs/out_IDOC0000002382843157.txt", "rs-wwidocs/out_IDOC0000003073898324.txt"}) {
      cases.push_back({kRealData + "/" + f, {invoicPar}});
      cases.push_back({kRealData + "/" + f, {}});
    }
    for (const char* f : {"rs-wwidocs/out_IDOC0000003073899750.txt", "rs-wwidocs/rivian_delfor02_wf7328346.txt"})
      cases.push_back({kRealData + "/" + f, {delforPar}});
    cases.push_back({kRealData + "/sapidoc/ORDERS.idoc", {kRealData + "/sapidoc/ORDERS01.par"}});
    cases.push_back({kRealData + "/odoo-edi/chocolate.txt", {kRealData + "/odoo-edi/matmas01.par"}});
    for (const char* f : {"bots-plugins/ORDERS01005.idoc", "bots-plugins/WP_PLU003.idoc", "erpl-idoc/flight.idoc",
                          "erpl-idoc/truncated.idoc"})
      cases.push_back({kRealData + "/" + f, {}});
  }
  TScratchFolder scratch;
  for (const TCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& par : c.pars) args.insert(args.end(), {"--par", par});
    std::vector<std::string> toJson = args;
    toJson.insert(toJson.end(), {"convert", c.file, scratch.File("out.json"), "--to", "json"});
    const TRun dump = RunCli(scratch, toJson);
    ASSERT_EQ(dump.exitCode, 0) << c.file << ": " << dump.err;
    EXPECT_EQ(json::parse(ReadBytes(scratch.File("out.json")))["format"], "varnel-idoc-json/1");
    const TRun back = RunCli(scratch, {"convert", scratch.File("out.json"), scratch.File("back.idoc")});
    ASSERT_EQ(back.exitCode, 0) << c.file << ": " << back.err;
    EXPECT_TRUE(ReadBytes(scratch.File("back.idoc")) == ReadBytes(c.file))
        << c.file << " changed on its way through JSON";
  }
}

// dump | change one value | convert --from json - : only that field's bytes change.
TEST(JsonRoundTrip, AnEditedValueChangesOnlyItsField) {
  TScratchFolder scratch;
  const std::string file = kExamples + "/ORDERS.idoc";
  const std::string par = kExamples + "/ORDERS01.par";
  const TRun dump = RunCli(scratch, {"--par", par, "dump", file});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  json doc = json::parse(dump.out);
  json& record = doc["documents"][0]["records"][1];
  int64_t offset = 0, length = 0;
  for (json& field : record["fields"]) {
    if (field["name"] == "CURCY") {
      EXPECT_NE(field["value"], "CHF");
      field["value"] = "CHF";
      offset = field["offset"];
      length = field["length"];
    }
  }
  ASSERT_GT(offset, 0) << "no CURCY in record 2";
  std::ofstream(scratch.File("edited.json"), std::ios::binary) << doc.dump();
  const TRun back =
      RunCli(scratch, {"convert", "--from", "json", "-", scratch.File("edited.idoc")}, scratch.File("edited.json"));
  ASSERT_EQ(back.exitCode, 0) << back.err;
  const std::string original = ReadBytes(file);
  const std::string edited = ReadBytes(scratch.File("edited.idoc"));
  ASSERT_EQ(edited.size(), original.size());
  const size_t lineStart = original.find('\n') + 1;  // record 2
  for (size_t i = 0; i < original.size(); ++i) {
    const bool inField =
        i >= lineStart + static_cast<size_t>(offset - 1) && i < lineStart + static_cast<size_t>(offset - 1 + length);
    if (!inField) {
      ASSERT_EQ(edited[i], original[i]) << "byte " << i << " changed outside CURCY";
    }
  }
  EXPECT_EQ(edited.substr(lineStart + static_cast<size_t>(offset - 1), 3), "CHF");

  // A value too long for its field is refused with record and field named.
  for (json& field : record["fields"]) {
    if (field["name"] == "CURCY") field["value"] = "FRANCS";
  }
  std::ofstream(scratch.File("bad.json"), std::ios::binary) << doc.dump();
  const TRun bad = RunCli(scratch, {"convert", scratch.File("bad.json"), scratch.File("bad.idoc")});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("record 2: Field CURCY contents too long"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(scratch.File("bad.idoc")));
}

TEST(XmlCli, FlatToXmlOnStandardOutputAndBack) {
  TScratchFolder scratch;
  const std::string par = kExamples + "/ORDERS01.par";
  const TRun xml = RunCli(scratch, {"--par", par, "convert", "-", "-", "--to", "xml"}, kExamples + "/ORDERS.idoc");
  ASSERT_EQ(xml.exitCode, 0) << xml.err;
  EXPECT_TRUE(xml.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ORDERS01>\n  <IDOC BEGIN=\"1\">"));
  std::ofstream(scratch.File("orders.xml"), std::ios::binary) << xml.out;
#ifndef _WIN32
  // An independent parser's word on it (the Windows run writes what the Linux one does).
  EXPECT_EQ(std::system(("xmllint --noout --nonet " + Quote(scratch.File("orders.xml"))).c_str()), 0);
#endif
  const TRun stats = RunCli(scratch, {"--par", par, "stats", scratch.File("orders.xml")});
  ASSERT_EQ(stats.exitCode, 0) << stats.err;
  EXPECT_EQ(json::parse(stats.out)["records"], 21);
}

// The IDoc-XML files written by other systems open; without a structure file
// they show their elements, and a flat file of them is refused by name.
TEST(XmlCli, RealXmlFilesOpen) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no " << kRealData;
  TScratchFolder scratch;
  const struct {
    std::string file;
    std::string par;
    int records;
    const char* missing;  // the type named when a flat file is asked for
  } cases[] = {
      {kRealData + "/sap-b2b-exercises-basic/ordrsp-idoc.xml", kRealData + "/sapidoc/ORDERS05.par", 53, "IDTNR_LONG"},
      {kRealData + "/patpwilly-sapidoc/INVOIC_33146510.xml", "", 194, "ZINVOIC02"},
      {kRealData + "/patpwilly-sapidoc/ZUSDSRDEBM_33146508.xml", "", 53, "ZDEBMAS07"},
      {kRealData + "/erpl-idoc/flight.xml", "", 3, "FLIGHTBOOKING_CREATEFROMDAT01"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pre;
    if (!c.par.empty()) pre = {"--par", c.par};
    std::vector<std::string> args = pre;
    args.insert(args.end(), {"dump", c.file});
    const TRun dump = RunCli(scratch, args);
    ASSERT_EQ(dump.exitCode, 0) << c.file << ": " << dump.err;
    const json records = json::parse(dump.out)["documents"][0]["records"];
    EXPECT_EQ(static_cast<int>(records.size()), c.records) << c.file;
    args = pre;
    args.insert(args.end(), {"convert", c.file, scratch.File("out.idoc")});
    const TRun flat = RunCli(scratch, args);
    EXPECT_EQ(flat.exitCode, 2) << c.file;
    EXPECT_NE(flat.err.find(c.missing), std::string::npos) << flat.err;
  }
  // flight.xml is flight.idoc: the same control record and segment names.
  const json xml =
      json::parse(RunCli(scratch, {"dump", kRealData + "/erpl-idoc/flight.xml"}).out)["documents"][0]["records"];
  const json flat =
      json::parse(RunCli(scratch, {"dump", kRealData + "/erpl-idoc/flight.idoc"}).out)["documents"][0]["records"];
  ASSERT_EQ(xml.size(), flat.size());
  for (size_t i = 0; i < xml[0]["fields"].size(); ++i)
    EXPECT_EQ(xml[0]["fields"][i]["value"], flat[0]["fields"][i]["value"]) << xml[0]["fields"][i]["name"];
  for (size_t r = 1; r < xml.size(); ++r) {
    EXPECT_EQ(xml[r]["name"], flat[r]["name"]);
    for (size_t i = 1; i < 6; ++i)
      EXPECT_EQ(xml[r]["fields"][i]["value"], flat[r]["fields"][i]["value"]) << r << "," << i;
  }
}

}  // namespace

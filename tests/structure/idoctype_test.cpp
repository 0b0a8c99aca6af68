// IDoc types from structure files: the real exports of other systems parse
// with their groups, nesting, extensions and fixed values; bad input fails
// with the file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "idoctype.h"
#include "varnelerror.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
// Each real-data test below checks that this folder, or the file it needs under it, exists and
// skips instead of failing when it does not.
const fs::path kRealData = VARNEL_REALDATA_DIR;

// Counts lines whose first whitespace-separated word equals keyword, so indentation is ignored,
// and a longer word such as BEGIN_SEGMENT_SECTION does not count as BEGIN_SEGMENT. This gives a
// count taken straight from the file, independent of the parser, to compare its results with. A
// file that cannot be opened counts 0.
int CountLinesStartingWith(const fs::path& file, const std::string& keyword) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == keyword) ++count;
  }
  return count;
}

// Throws with the name instead of indexing Segments with -1, so a missing segment fails the test
// with a readable message.
const TTypeSegment& SegmentOf(const TIDocType& type, const std::string& name) {
  const int32_t s = type.FindSegment(name);
  if (s < 0) throw std::runtime_error("no segment " + name);
  return type.Segments[static_cast<size_t>(s)];
}

// Each .par file anywhere under the folder must parse to exactly one type, with one segment per
// BEGIN_SEGMENT line. An item counts as a group when its Group number is nonzero, so the group
// check relies on no group being numbered 0.
TEST(IDocTypeRealFiles, EveryStructureFileGivesItsSegmentsGroupsAndHierarchy) {
  if (!fs::exists(kRealData)) GTEST_SKIP() << "no real data";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kRealData)) {
    if (entry.path().extension() != ".par") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    TIDocTypes types;
    ASSERT_EQ(types.ParseFile(entry.path().string()), 1);
    const TIDocType& type = types.Types(0);
    EXPECT_EQ(static_cast<int>(type.Segments.size()), CountLinesStartingWith(entry.path(), "BEGIN_SEGMENT"));
    int groups = 0;
    for (const TTypeItem& item : type.Items) groups += item.Group != 0;
    EXPECT_EQ(groups, CountLinesStartingWith(entry.path(), "BEGIN_GROUP"));
    for (const TTypeSegment& s : type.Segments) {
      SCOPED_TRACE(s.Definition);
      EXPECT_FALSE(s.Fields.empty());
      // A segment's own definition must find that segment; the pointer difference from
      // Segments.data() is its index.
      EXPECT_EQ(type.FindSegment(s.Definition), &s - type.Segments.data());
      // A child sits one level below its parent, however it got there.
      if (s.Parent >= 0) {
        EXPECT_EQ(s.Level, type.Segments[static_cast<size_t>(s.Parent)].Level + 1);
      }
      EXPECT_LE(s.RecordLength(), 1063);
    }
  }
  // At least 11 files must be found, so an empty or thinned-out folder fails here instead of
  // passing with nothing checked.
  EXPECT_GE(files, 11);
}

TEST(IDocTypeRealFiles, NestedGroupsHangBelowTheirHeads) {
  const fs::path par = kRealData / "go-idoc2txt/delvry03.par";
  if (!fs::exists(par)) GTEST_SKIP() << "no real data";
  TIDocTypes types;
  types.ParseFile(par.string());
  const TIDocType& type = types.Types(0);
  EXPECT_EQ(type.BasicType, "DELVRY03");
  EXPECT_TRUE(type.Extension.empty());
  // Group 12 (E2EDL32) in 11 (E2EDL30) in 10 (E2EDL28) in 1 (E2EDL20).
  std::vector<std::pair<std::string, int32_t>> chain;
  // Walks from E2EDL45000 up through Parent until it is negative, keeping each segment's base and
  // group. A segment that heads no group carries group 0, as E2EDL45 does in the expected chain.
  for (int32_t s = type.FindSegment("E2EDL45000"); s >= 0; s = type.Segments[static_cast<size_t>(s)].Parent)
    chain.emplace_back(type.Segments[static_cast<size_t>(s)].Base, type.Segments[static_cast<size_t>(s)].Group);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"E2EDL45", 0}, {"E2EDL32", 12}, {"E2EDL30", 11}, {"E2EDL28", 10}, {"E2EDL20", 1}};
  EXPECT_EQ(chain, expected);
  // The group's item is reached through its head segment's Item index, so LoopMax, Mandatory and
  // Level here are the group's values.
  const TTypeItem& group12 = type.Items[static_cast<size_t>(SegmentOf(type, "E2EDL32").Item)];
  EXPECT_EQ(group12.LoopMax, 9);
  EXPECT_FALSE(group12.Mandatory);
  EXPECT_EQ(group12.Level, 5);
  ASSERT_EQ(group12.Children.size(), 2u);  // the head stands for the group, the rest are its children
  EXPECT_EQ(type.Segments[static_cast<size_t>(type.Items[static_cast<size_t>(group12.Children[1])].Segment)].Base,
            "E2ADRM3");
  const TTypeItem& group1 = type.Items[static_cast<size_t>(SegmentOf(type, "E2EDL20004").Item)];
  EXPECT_TRUE(group1.Mandatory);
  EXPECT_EQ(group1.LoopMax, 9999);
  // Only group 1 and E2IDOCENHANCEMENT stand at the top; every other segment hangs inside group 1.
  EXPECT_EQ(type.Top.size(), 2u);  // group 1 and E2IDOCENHANCEMENT
}

TEST(IDocTypeRealFiles, AnExtensionIsChosenByItsName) {
  const fs::path par = kRealData / "go-idoc2txt/_-rb04_-yp3_invoic02_xml.par";
  if (!fs::exists(par)) GTEST_SKIP() << "no real data";
  TIDocTypes types;
  types.ParseFile(par.string());
  const TIDocType& type = types.Types(0);
  EXPECT_EQ(type.BasicType, "INVOIC02");
  EXPECT_EQ(type.Extension, "/RB04/YP3_INVOIC02_XML");
  // Find needs both the basic type and the extension: the same basic type with an empty extension
  // finds nothing.
  EXPECT_EQ(types.Find("INVOIC02", "/RB04/YP3_INVOIC02_XML"), &type);
  EXPECT_EQ(types.Find("INVOIC02", ""), nullptr);
  const TTypeSegment& custom = SegmentOf(type, "/RB04/YP3_E1EDK01_HU000");
  // Base is the definition without its version digits, even for a name with slashes.
  EXPECT_EQ(custom.Base, "/RB04/YP3_E1EDK01_HU");
  EXPECT_EQ(type.Segments[static_cast<size_t>(custom.Parent)].Definition, "E2EDK01005");
}

TEST(IDocTypeRealFiles, FixedValuesAndByteLayoutOfTheOlderExport) {
  const fs::path par = kRealData / "sapidoc/ORDERS01.par";
  if (!fs::exists(par)) GTEST_SKIP() << "no real data";
  TIDocTypes types;
  types.ParseFile(par.string());
  const TTypeSegment& k01 = SegmentOf(types.Types(0), "E2EDK01005");
  const TTypeField& action = k01.Fields.front();
  EXPECT_EQ(action.Name, "ACTION");
  // First and Last are byte positions in the record, so ACTION spans the three bytes 64 to 66, as
  // wide as a value like 004.
  EXPECT_EQ(action.First, 64);
  EXPECT_EQ(action.Last, 66);
  ASSERT_GE(action.Values.size(), 5u);
  // The first fixed value is the empty one, with its own text.
  EXPECT_EQ(action.Values[0].Value, "");
  EXPECT_EQ(action.Values[0].Text, "Initial: This field is not used in the message");
  ASSERT_NE(action.FindValue("004"), nullptr);
  EXPECT_EQ(action.FindValue("004")->Text, "Changes in header and items");
  // A value the field does not list gives nullptr, not an empty entry.
  EXPECT_EQ(action.FindValue("009"), nullptr);
}

TEST(IDocTypeRealFiles, RecordsFindTheirSegmentWithOrWithoutVersion) {
  const fs::path par = kRealData / "go-idoc2txt/delfor02.par";
  if (!fs::exists(par)) GTEST_SKIP() << "no real data";
  TIDocTypes types;
  types.ParseFile(par.string());
  const TIDocType& type = types.Types(0);
  const int32_t k09 = type.FindSegment("E2EDK09003");
  ASSERT_GE(k09, 0);
  // The versioned name, the name without version, another version and the segment type all lead to
  // the same index. A name cut short or an unknown name gives -1.
  EXPECT_EQ(type.FindSegment("E2EDK09"), k09);     // a translator's name without version
  EXPECT_EQ(type.FindSegment("E2EDK09002"), k09);  // another version
  EXPECT_EQ(type.FindSegment("E1EDK09"), k09);     // the segment type
  EXPECT_EQ(type.FindSegment("E2EDK0"), -1);
  EXPECT_EQ(type.FindSegment("Z2UNKNOWN"), -1);
}

// One structure text that must fail: line is the line the message must name, and cause is a
// fragment the message must contain.
struct TBadCase {
  const char* name;
  const char* text;
  int line;
  const char* cause;
};

const TBadCase kBadCases[] = {
    {"EndDoesNotPair", "BEGIN_IDOC X01\n BEGIN_SEGMENT A\n END_GROUP\n", 3,
     "END_GROUP does not close BEGIN_SEGMENT of line 2"},
    {"LoopMaxNotANumber", "BEGIN_IDOC X01\n BEGIN_SEGMENT A\n  LOOPMAX 12x\n", 3, "LOOPMAX '12x' is not a number"},
    {"EndsInsideAGroup", "BEGIN_IDOC X01\n BEGIN_GROUP 1\n", 3, "the file ends inside BEGIN_GROUP of line 2"},
    {"StatusUnknown", "BEGIN_IDOC X01\n BEGIN_SEGMENT A\n  STATUS SOMETIMES\n", 3, "neither MANDATORY nor OPTIONAL"},
    {"GroupWithoutSegment", "BEGIN_IDOC X01\n BEGIN_GROUP 1\n  LEVEL 01\n END_GROUP\nEND_IDOC\n", 4,
     "holds no segment"},
    {"SegmentTypeTwice",
     "BEGIN_IDOC X01\nBEGIN_SEGMENT A001\nSEGMENTTYPE A\nEND_SEGMENT\nBEGIN_SEGMENT A002\nSEGMENTTYPE A\nEND_SEGMENT\n"
     "END_IDOC\n",
     5, "segment type A occurs twice in IDoc type X01 (also on line 2)"},
    {"ValueTextFirst", "BEGIN_IDOC X01\nBEGIN_SEGMENT A\nBEGIN_FIELDS\nNAME F\nVALUE_TEXT x\n", 5,
     "VALUE_TEXT without a VALUE"},
    {"EndOutsideIDoc", "BEGIN_SEGMENT_SECTION\nEND_IDOC\n", 2, "END_IDOC stands outside BEGIN_IDOC"},
    {"FieldBeyondARecord", "BEGIN_IDOC X01\nBEGIN_SEGMENT A\nBEGIN_FIELDS\nNAME F\nLENGTH 2000\n", 5,
     "beyond a data record"},
    {"GroupInsideASegment", "BEGIN_IDOC X01\nBEGIN_SEGMENT A\nBEGIN_GROUP 1\n", 3,
     "BEGIN_GROUP inside BEGIN_SEGMENT of line 2"},
};

class IDocTypeBadInput : public ::testing::TestWithParam<TBadCase> {};

TEST_P(IDocTypeBadInput, FailsNamingFileAndLine) {
  const TBadCase& c = GetParam();
  TIDocTypes types;
  // A good file is parsed first so the test can show that the failing parse leaves earlier types
  // untouched.
  types.ParseText("BEGIN_IDOC GOOD01\nBEGIN_SEGMENT G\nEND_SEGMENT\nEND_IDOC\n", "good.par");
  try {
    types.ParseText(c.text, "bad.par");
    FAIL() << "no error";
  } catch (const EVarnelError& e) {
    const std::string message = e.what();
    // The message must name the file and line in the form "File bad.par line N:" and also contain
    // the cause.
    EXPECT_NE(message.find("File bad.par line " + std::to_string(c.line) + ":"), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
  // The failing file adds nothing; earlier files stay.
  ASSERT_EQ(types.Count(), 1);
  // The failing file adds no type; the earlier good file keeps its place at index 0.
  EXPECT_EQ(types.Types(0).BasicType, "GOOD01");
}

INSTANTIATE_TEST_SUITE_P(Structure, IDocTypeBadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IDocTypeFiles, AFolderOrAMissingFileFailsOnLineOne) {
  TIDocTypes types;
  for (const std::string& path : {fs::temp_directory_path().string(), std::string("/no/such/file.par")}) {
    try {
      types.ParseFile(path);
      FAIL() << "no error for " << path;
    } catch (const EVarnelError& e) {
      EXPECT_NE(std::string(e.what()).find("File " + path + " line 1:"), std::string::npos) << e.what();
    }
  }
}

TEST(IDocTypeFiles, AFileWithoutSegmentSectionHoldsNoType) {
  TIDocTypes types;
  // Lines outside a segment section are not read as structure, so even the stray END_GROUP raises
  // no error. ParseText returns the number of types added, here 0.
  EXPECT_EQ(types.ParseText("just some notes\nBEGIN_RECORD_SECTION\nEND_GROUP\nEND_RECORD_SECTION\n", "notes.txt"), 0);
  EXPECT_EQ(types.Count(), 0);
}

}  // namespace
}  // namespace varnel

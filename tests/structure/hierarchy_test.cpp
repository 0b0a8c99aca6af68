// The arrangement of records by IDoc and parent (what the record's numbers
// say first, then its type, then its level) and the segments offered for
// insertion at a place.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hierarchy.h"
#include "sapdef.h"

namespace varnel {
namespace {

// A type H01: group 1 headed by A with group 2 (B, and C below B) below A;
// D at the top after group 1.
constexpr const char* kType =
    "BEGIN_IDOC H01\n"
    "BEGIN_GROUP 1\nLEVEL 02\nSTATUS MANDATORY\nLOOPMIN 1\nLOOPMAX 9\n"
    " BEGIN_SEGMENT A001\n SEGMENTTYPE A\n LEVEL 02\n STATUS MANDATORY\n LOOPMIN 1\n LOOPMAX 9\n"
    "  BEGIN_FIELDS\n  NAME F\n  TEXT first\n  TYPE CHARACTER\n  LENGTH 3\n  END_FIELDS\n END_SEGMENT\n"
    " BEGIN_GROUP 2\n LEVEL 03\n STATUS OPTIONAL\n LOOPMIN 1\n LOOPMAX 9\n"
    "  BEGIN_SEGMENT B001\n  SEGMENTTYPE B\n  LEVEL 03\n  STATUS OPTIONAL\n  LOOPMIN 1\n  LOOPMAX 9\n  END_SEGMENT\n"
    "  BEGIN_SEGMENT C001\n  SEGMENTTYPE C\n  LEVEL 04\n  STATUS OPTIONAL\n  LOOPMIN 1\n  LOOPMAX 1\n  END_SEGMENT\n"
    " END_GROUP\n"
    "END_GROUP\n"
    "BEGIN_SEGMENT D001\nSEGMENTTYPE D\nLEVEL 02\nSTATUS OPTIONAL\nLOOPMIN 1\nLOOPMAX 1\nEND_SEGMENT\n"
    "END_IDOC\n";

// A record's text: name, then SEGNUM, PSGNUM and HLEVEL where given (blank otherwise).
struct TLine {
  TLine(std::string n, std::string s = {}, std::string p = {}, std::string h = {})
      : name(std::move(n)), segnum(std::move(s)), psgnum(std::move(p)), hlevel(std::move(h)) {}
  std::string name;
  std::string segnum, psgnum, hlevel;
};

std::string Text(const TLine& line) {
  if (line.name == ControlRecordName) {
    std::string text(130, ' ');
    text.replace(0, 8, "EDI_DC40");
    text.replace(controlrecord::DocnumPos, 4, "4711");
    text.replace(controlrecord::IdoctypPos, 3, "H01");
    text.replace(controlrecord::MestypPos, 4, "TEST");
    return text;
  }
  std::string text(datarecord::HeaderLength, ' ');
  text.replace(0, line.name.size(), line.name);
  text.replace(datarecord::SegnumPos, line.segnum.size(), line.segnum);
  text.replace(datarecord::PsgnumPos, line.psgnum.size(), line.psgnum);
  text.replace(datarecord::HlevelPos, line.hlevel.size(), line.hlevel);
  return text;
}

struct THierarchyCase {
  const char* name;
  std::vector<TLine> lines;
  std::vector<uint32_t> idocStart;
  std::vector<int32_t> parent;
};

const THierarchyCase kCases[] = {
    {"NumbersSayIt",
     {{"EDI_DC40"},
      {"A001", "000001", "000000", "02"},
      {"B001", "000002", "000001", "03"},
      {"C001", "000003", "000002", "04"},
      {"B001", "000004", "000001", "03"},
      {"D001", "000005", "000000", "02"}},
     {0},
     {-1, -1, 1, 2, 1, -1}},
    // PSGNUM before HLEVEL and the type: C placed below A against its type.
    {"PsgnumWinsOverType",
     {{"EDI_DC40"}, {"A001", "000001", "000000"}, {"C001", "000002", "000001"}},
     {0},
     {-1, -1, 1}},
    // Blank numbers: the type places them (the most recent parent segment).
    {"BlankNumbersByType",
     {{"EDI_DC40"}, {"A001"}, {"B001"}, {"C001"}, {"B001"}, {"C001"}, {"D001"}},
     {0},
     {-1, -1, 1, 2, 1, 4, -1}},
    // A PSGNUM that names no earlier record falls back to the type.
    {"ForwardPsgnumByType",
     {{"EDI_DC40"}, {"A001", "000001", "000000"}, {"B001", "000002", "000009"}},
     {0},
     {-1, -1, 1}},
    // Segments the type does not know: their levels place them.
    {"UnknownSegmentsByLevel",
     {{"EDI_DC40"}, {"X1", "", "", "02"}, {"X2", "", "", "03"}, {"X3", "", "", "04"}, {"X4", "", "", "03"}, {"X5"}},
     {0},
     {-1, -1, 1, 2, 1, -1}},
    // Each control record starts an IDoc; numbers do not reach across IDocs;
    // records before the first control record form an IDoc of their own.
    {"SeveralIDocs",
     {{"B001", "000001", "000000"},
      {"EDI_DC40"},
      {"A001", "000001", "000000"},
      {"EDI_DC40"},
      {"B001", "000002", "000001"}},
     {0, 1, 3},
     {-1, -1, -1, -1, -1}},
};

class Hierarchy : public ::testing::TestWithParam<THierarchyCase> {};

TEST_P(Hierarchy, PlacesEachRecord) {
  const THierarchyCase& c = GetParam();
  TIDocTypes types;
  types.ParseText(kType, "h01.par");
  std::vector<std::string> texts;
  for (const TLine& line : c.lines) texts.push_back(Text(line));
  std::vector<TRecordText> records;
  for (size_t i = 0; i < texts.size(); ++i) records.push_back({c.lines[i].name, texts[i]});
  const THierarchy hierarchy = BuildHierarchy(records, types);
  EXPECT_EQ(hierarchy.IDocStart, c.idocStart);
  EXPECT_EQ(hierarchy.Parent, c.parent);
}

INSTANTIATE_TEST_SUITE_P(Structure, Hierarchy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HierarchyCaption, NamesTheIDocByItsControlRecord) {
  const std::string control = Text({"EDI_DC40"});
  const TRecordText record{ControlRecordName, control};
  EXPECT_EQ(IDocCaption(&record), "4711  TEST  H01");
  std::string extended = control;
  extended.replace(controlrecord::CimtypPos, 5, "H01X1");
  const TRecordText withExtension{ControlRecordName, extended};
  EXPECT_EQ(IDocCaption(&withExtension), "4711  TEST  H01/H01X1");
  const std::string data = Text({"A001"});
  const TRecordText notControl{"A001", data};
  EXPECT_EQ(IDocCaption(&notControl), "(no control record)");
  EXPECT_EQ(IDocCaption(nullptr), "(no control record)");
}

TEST(InsertChoices, OfferChildrenThenLaterSiblingsInTheTypesOrder) {
  TIDocTypes types;
  types.ParseText(kType, "h01.par");
  const TIDocType& type = types.Types(0);
  const auto names = [&type](std::string_view after, std::string_view before = {}) {
    std::vector<std::string> offered;
    for (const TInsertChoice& choice : InsertChoices(type, after, before)) {
      offered.push_back((choice.Child ? "below " : "after ") +
                        type.Segments[static_cast<size_t>(choice.Segment)].SegmentType);
    }
    return offered;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"after A", "after D"}));
  EXPECT_EQ(names("A001"), (std::vector<std::string>{"below B", "after A", "after D"}));
  EXPECT_EQ(names("B"), (std::vector<std::string>{"below C", "after B"}));  // by segment type, too
  EXPECT_EQ(names("D001"), (std::vector<std::string>{"after D"}));          // A may not follow D
  EXPECT_EQ(names("C001"), (std::vector<std::string>{"after C"}));
  // Beside a segment that another follows, nothing that belongs after the other.
  EXPECT_EQ(names("A001", "A001"), (std::vector<std::string>{"below B", "after A"}));
  EXPECT_EQ(names("A001", "D001"), (std::vector<std::string>{"below B", "after A", "after D"}));
  EXPECT_EQ(names("", "A001"), (std::vector<std::string>{"after A"}));
  const std::vector<TInsertChoice> choices = InsertChoices(type, "A001");
  ASSERT_FALSE(choices.empty());
  EXPECT_NE(choices[0].Description.find("B  (B001)  level 3, optional, at most 9, below A, heads group 2"),
            std::string::npos)
      << choices[0].Description;
}

// A real file whose E2EDP05002 says PSGNUM 000000 though its type puts it
// below E2EDP01: it stays below the E2EDP01 before it, as the check says.
TEST(Hierarchy, AZeroPsgnumDoesNotLiftASegmentItsTypePlacesBelowAnother) {
  TIDocTypes types;
  types.ParseFile(std::string(VARNEL_SAPIDOC_DIR) + "/ORDERS01.par");
  std::ifstream in(std::string(VARNEL_SAPIDOC_DIR) + "/ORDERS.idoc", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<TRecordText> records;
  for (const std::string& line : lines) {
    const std::string_view text(line);
    records.push_back({text.substr(0, 8) == ControlRecordName ? ControlRecordName : FieldAt(text, 0, 30), text});
  }
  ASSERT_EQ(records.size(), 21u);
  ASSERT_EQ(records[11].Name, "E2EDP05002");
  ASSERT_EQ(records[10].Name, "E2EDP01005");
  const THierarchy hierarchy = BuildHierarchy(records, types);
  EXPECT_EQ(hierarchy.Parent[11], 10);
  EXPECT_EQ(hierarchy.Parent[16], 15);
  // Segments the type puts at the top stay there.
  EXPECT_EQ(hierarchy.Parent[2], -1);
  EXPECT_EQ(hierarchy.Parent[10], -1);
}

}  // namespace
}  // namespace varnel

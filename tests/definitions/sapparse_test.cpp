/*
 * Tests the structure-file parser rule by rule. Each table case writes a small file into a scratch
 * folder, parses it into a fresh definition set and compares a one-line rendering of that set. Two
 * further tests cover the state one parser carries between ParseFile calls and the exact text of
 * parse errors, including what stays in the set after a failure.
 */
#include "sapparse.h"

#include <gtest/gtest.h>

#include <string>

#include "scratchfolder.h"

namespace varnel {
namespace {

// The set in one line: "C:" marks a control record; a data record shows only
// its own fields (after the six header fields). A field is name:length, then
// :D or :T for dates and times, then the description in quotes.
std::string Render(const TIDoc& set) {
  std::string out;
  for (int r = 0; r < set.Count(); ++r) {
    const TIDocRecord& rec = set.Records(r);
    if (r > 0) out += " | ";
    out += (rec.IsDataRecord() ? "" : "C:") + rec.Name() + "{";
    // Starting at 6 skips a data record's header fields, so only the fields the file defined are
    // shown; a control record shows all of its fields.
    for (int f = rec.IsDataRecord() ? 6 : 0; f < rec.Count(); ++f) {
      const TIDocField& field = rec.Fields(f);
      // A space separates fields, but none follows the opening brace.
      if (out.back() != '{') out += ' ';
      out += field.Name() + ":" + std::to_string(field.Length());
      if (field.Kind() == fkDate) out += ":D";
      if (field.Kind() == fkTime) out += ":T";
      if (!field.Description().empty()) out += ":'" + field.Description() + "'";
    }
    out += "}";
  }
  return out;
}

// One table row: a title that also names the case, the structure file's text, and the expected
// rendering.
struct TParseCase {
  const char* title;
  const char* par;
  const char* expected;
};

// Points to note: names are cut to 29 characters, LENGTH +7 gives 7 while 1A and -5 give 0, a TYPE
// line sets the kind of the fields after it until the next TYPE (DATSX counts as a date), and TEXT
// waits for the next NAME even across a segment start.
const TParseCase kCases[] = {
    {"keywords in any case, values upper-cased, blanks trimmed",
     "  begin_segment   z1seg\n  name  matnr\n\tText  Material Number  \n  length 000018\n",
     "Z1SEG{MATNR:18:'MATERIAL NUMBER'}"},
    {"SAP's column layout keeps long names whole and distinct",
     "BEGIN_SEGMENT E2EDL24007\n"
     "NAME                EXPIRY_DATE_EXT\nLENGTH              000015\n"
     "NAME                EXPIRY_DATE_EXT_B\nLENGTH              000015\n",
     "E2EDL24007{EXPIRY_DATE_EXT:15 EXPIRY_DATE_EXT_B:15}"},
    {"a name is cut to 29 characters", "BEGIN_SEGMENT S\nNAME ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD\nLENGTH 1\n",
     "S{ABCDEFGHIJKLMNOPQRSTUVWXYZ012:1}"},
    {"blanks between keyword and segment name are skipped", "BEGIN_SEGMENT        E2EDK14\nLENGTH 3\n",
     "E2EDK14{E2EDK14:3}"},
    {"a segment start without a name has no effect", "BEGIN_SEGMENT A\nBEGIN_SEGMENT\nLENGTH 5\n", "A{A:5}"},
    {"EDI_DC40 by either start line is a control record",
     "BEGIN_CONTROL_RECORD\nNAME TABNAM\nLENGTH 10\nBEGIN_SEGMENT edi_dc40\nNAME X\nLENGTH 2\n",
     "C:EDI_DC40{TABNAM:10} | C:EDI_DC40{X:2}"},
    {"lengths: no value makes no field, non-numbers and negatives give 0",
     "BEGIN_SEGMENT S\nNAME A\nLENGTH\nLENGTH 1A\nLENGTH   +7\nLENGTH -5\nLENGTH 0000000012\n", "S{A:0 A:7 A:0 A:12}"},
    {"type words; the kind carries over fields and segments",
     "BEGIN_SEGMENT S\nNAME A\nLENGTH 1\nNAME B\nTYPE DATS\nLENGTH 8\nNAME C\nLENGTH 8\n"
     "BEGIN_SEGMENT T\nNAME D\nLENGTH 8\nTYPE TIMS\nNAME E\nLENGTH 6\nTYPE NUMC\nNAME F\nLENGTH 3\n"
     "TYPE DATSX\nNAME G\nLENGTH 8\nTYPE CURR\nNAME H\nLENGTH 9\nTYPE\nNAME I\nLENGTH 1\n",
     "S{A:1 B:8:D C:8:D} | T{D:8:D E:6:T F:3 G:8:D H:9 I:1}"},
    {"descriptions: the last TEXT wins and waits for the next field, across a segment start",
     "BEGIN_SEGMENT S\nTEXT first\nTEXT second\nNAME A\nLENGTH 1\nNAME B\nLENGTH 1\nTEXT for T\n"
     "BEGIN_SEGMENT T\nNAME C\nLENGTH 2\n",
     "S{A:1:'SECOND' B:1} | T{C:2:'FOR T'}"},
    {"a field without NAME line is named after its segment", "BEGIN_SEGMENT E2EDK01\nLENGTH 3\n", "E2EDK01{E2EDK01:3}"},
    {"the data record section is skipped up to the next start line",
     "BEGIN_CONTROL_RECORD\nNAME TABNAM\nLENGTH 10\nBEGIN_DATA_RECORD\nNAME SEGNAM\nTEXT header\n"
     "LENGTH 30\nBEGIN_STATUS_RECORD\nNAME STATUS\nLENGTH 2\nBEGIN_SEGMENT S\nLENGTH 4\n",
     "C:EDI_DC40{TABNAM:10} | S{S:4}"},
    {"other lines and near-keywords are passed over",
     "BEGIN_SEGMENT S\nNAMEX Y\nLENGTHS 5\nFIELD_POS 0001\nCHARACTER_FIRST 000064\nVALUE_TEXT A\n"
     "SEGMENTTYPE E1S\nNAME\nLENGTH 5\n",
     "S{S:5}"},
    {"a segment defined twice is appended twice", "BEGIN_SEGMENT S\nLENGTH 1\nBEGIN_SEGMENT S\nLENGTH 2\n",
     "S{S:1} | S{S:2}"},
    {"CR, LF and CR LF all end lines", "BEGIN_SEGMENT S\rNAME A\r\nLENGTH 1\nNAME B\rLENGTH 2", "S{A:1 B:2}"},
    {"bytes above ASCII are kept as they are",
     "BEGIN_SEGMENT S\nTEXT gr\xfc\xdf"
     "e\nLENGTH 1\n",
     "S{S:1:'GR\xfc\xdf"
     "E'}"},
    {"an empty file appends nothing", "", ""},
};

// Lets gtest name a failing parameter by its title instead of dumping its bytes.
void PrintTo(const TParseCase& c, std::ostream* os) { *os << c.title; }

class ParseRules : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseRules, GiveTheDefinitions) {
  const TParseCase& c = GetParam();
  test::TScratchFolder dir;
  const std::string file = dir.Write("case.par", c.par);
  auto set = TIDoc::CreateDefinitionSet();
  TSapParse().ParseFile(file, *set);
  EXPECT_EQ(Render(*set), c.expected) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Table, ParseRules, ::testing::ValuesIn(kCases));

TEST(ParseFile, FieldsBeforeAnyStartLineGoToTheLastDefinitionOfAnEarlierFile) {
  test::TScratchFolder dir;
  auto set = TIDoc::CreateDefinitionSet();
  TSapParse parser;
  // The first file ends with a NAME Y that never gets a LENGTH, under a DATS type.
  parser.ParseFile(dir.Write("a.par", "BEGIN_SEGMENT A\nNAME X\nLENGTH 1\nBEGIN_SEGMENT B\nTYPE DATS\nNAME Y\n"), *set);
  // The second file's run starts afresh: text kind and no current name.
  parser.ParseFile(dir.Write("b.par", "LENGTH 3\nNAME Z\nLENGTH 4\n"), *set);
  // The second file's first LENGTH lands in B, the first file's last segment, as a field with an
  // empty name and text kind; neither Y nor DATS carries over.
  EXPECT_EQ(Render(*set), "A{X:1} | B{:3 Z:4}");
}

// The message in full: file, working line, line number, cause after a CR.
TEST(ParseFile, ErrorsNameFileLineTextAndNumber) {
  test::TScratchFolder dir;
  TSapParse parser;
  {
    const std::string file = dir.Write("orphan.par", "* comment\r\n  length   000010 \r\n");
    auto set = TIDoc::CreateDefinitionSet();
    try {
      parser.ParseFile(file, *set);
      FAIL() << "no error";
    } catch (const EVarnelError& e) {
      const std::string prefix = "Parsing Error. File " + file + " line LENGTH   000010 (2)\r";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
      EXPECT_GT(std::string(e.what()).size(), prefix.size()) << "the cause is missing";
    }
    // The failed parse leaves the set empty.
    EXPECT_EQ(set->Count(), 0);
  }
  {
    // A segment name longer than the SEGNAM field fails; earlier definitions stay.
    const std::string file =
        dir.Write("long.par", "BEGIN_SEGMENT A\rLENGTH 1\n\nBEGIN_SEGMENT Z1234567890123456789012345678901\n");
    auto set = TIDoc::CreateDefinitionSet();
    try {
      parser.ParseFile(file, *set);
      FAIL() << "no error";
    } catch (const EVarnelError& e) {
      // The line number is 4 because the lone CR ends the first line and the blank line counts;
      // the cause names the SEGNAM field, and segment A stays in the set.
      EXPECT_EQ(std::string(e.what()), "Parsing Error. File " + file +
                                           " line BEGIN_SEGMENT Z1234567890123456789012345678901 (4)\r" +
                                           "Field SEGNAM contents too long: [Z1234567890123456789012345678901]");
    }
    EXPECT_EQ(Render(*set), "A{A:1}");
  }
  {
    const std::string file = dir.File("missing.par");
    auto set = TIDoc::CreateDefinitionSet();
    try {
      parser.ParseFile(file, *set);
      FAIL() << "no error";
    } catch (const EVarnelError& e) {
      const std::string prefix = "Parsing Error. File " + file + " line  (1)\r";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
      EXPECT_NE(std::string(e.what()).find("missing.par", prefix.size()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace varnel

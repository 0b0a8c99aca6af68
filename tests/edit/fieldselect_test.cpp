// Fields picked by text and the changes of assignments: parsing, segment
// names, canonical numbers, which instances filters pick in a real IDoc,
// values refused before anything changes, and a streamed set that writes
// the same bytes as the writer of a whole document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bulkset.h"
#include "fieldselect.h"
#include "idocbuilder.h"
#include "idocdiff.h"
#include "scratchfolder.h"

namespace {

using namespace varnel;
namespace fs = std::filesystem;

const fs::path kSapidoc = VARNEL_SAPIDOC_DIR;
// Files under VARNEL_REALDATA_DIR may be absent; the tests that use them skip, or pass over a
// missing file.
const fs::path kRealData = VARNEL_REALDATA_DIR;
const std::string kOrders = (kSapidoc / "ORDERS.idoc").string();
const std::string kOrdersPar = (kSapidoc / "ORDERS01.par").string();

struct TParseCase {
  const char* text;
  const char* segment;  // null: refused, `error` in the message
  std::vector<std::pair<std::string, std::string>> filters;
  const char* field;
  const char* value;
  const char* error;
};

// The cases show that segment and field names, filter fields included, are upper-cased, while
// values keep their case and everything after the field's '=', including further '=' and '.';
// empty filter values and empty assigned values are accepted.
TEST(FieldSelect, ParsesAssignmentsAndRefusesMalformedOnes) {
  const TParseCase cases[] = {
      {"E1EDKA1.PARTN=4711", "E1EDKA1", {}, "PARTN", "4711", nullptr},
      {"e1edka1[parvw=AG].partn=a=b.c", "E1EDKA1", {{"PARVW", "AG"}}, "PARTN", "a=b.c", nullptr},
      {"E1EDK14[QUALF=014][ORGID=].ORGID=", "E1EDK14", {{"QUALF", "014"}, {"ORGID", ""}}, "ORGID", "", nullptr},
      {"EDI_DC40.RCVPRN=", "EDI_DC40", {}, "RCVPRN", "", nullptr},
      {"E1EDKA1PARTN=1", nullptr, {}, nullptr, nullptr, "expected SEGMENT.FIELD=VALUE"},
      {".PARTN=1", nullptr, {}, nullptr, nullptr, "no segment name"},
      {"E1EDKA1[PARVW=AG.PARTN=1", nullptr, {}, nullptr, nullptr, "'[' without ']'"},
      {"E1EDKA1[PARVW].PARTN=1", nullptr, {}, nullptr, nullptr, "[FIELD=VALUE]"},
      {"E1EDKA1.PARTN", nullptr, {}, nullptr, nullptr, "no '=' before the value"},
      {"E1EDKA1.=1", nullptr, {}, nullptr, nullptr, "no field name"},
      {"E1EDKA1[PARVW=AG]PARTN=1", nullptr, {}, nullptr, nullptr, "expected SEGMENT.FIELD=VALUE"},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must throw EVarnelError, and its message must hold both the expected error
    // and "Assignment " followed by the text itself.
    if (c.segment == nullptr) {
      try {
        (void)ParseAssignment(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const EVarnelError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::string("Assignment ") + c.text), std::string::npos) << e.what();
      }
      continue;
    }
    const TFieldSelector s = ParseAssignment(c.text);
    EXPECT_EQ(s.Segment, c.segment);
    ASSERT_EQ(s.Filters.size(), c.filters.size());
    for (size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(s.Filters[i].Field, c.filters[i].first);
      EXPECT_EQ(s.Filters[i].Value, c.filters[i].second);
    }
    EXPECT_EQ(s.Field, c.field);
    EXPECT_EQ(s.Value, c.value);
  }
}

// An E1 type name matches E2 record names with or without a version suffix, and a versioned name
// matches only that version or the unversioned record. A plain prefix is not enough, so E1EDK1
// misses E2EDK14 and /RB04/YP3_E1EDK01 misses its _XML variant. EDI_DC40 matches EDI_DC only as a
// control record.
TEST(FieldSelect, SegmentNamesMatchByTypeDefinitionAndVersion) {
  struct {
    const char* segment;
    const char* record;
    bool control;
    bool matches;
  } const cases[] = {
      {"E1EDKA1", "E2EDKA1003", false, true},
      {"E2EDKA1003", "E2EDKA1003", false, true},
      {"E2EDKA1", "E2EDKA1003", false, true},
      {"E2EDKA1005", "E2EDKA1003", false, false},
      {"E2EDKA1003", "E2EDKA1", false, true},
      {"E1EDK14", "E2EDK14", false, true},
      {"E1EDK1", "E2EDK14", false, false},
      {"E1EDP01", "E2EDP01005", false, true},
      {"E1EDP01", "E2EDP019", false, false},
      {"Z1ABC", "Z2ABC001", false, true},
      {"EDI_DC40", "EDI_DC40", true, true},
      {"EDI_DC40", "EDI_DC", true, true},
      {"EDI_DC40", "E2EDK01005", false, false},
      {"E1EDK01", "EDI_DC40", true, false},
      {"/RB04/YP3_E1EDK01_XML", "/RB04/YP3_E1EDK01_XML001", false, true},
      {"/RB04/YP3_E1EDK01", "/RB04/YP3_E1EDK01_XML001", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SegmentMatches(c.segment, c.record, c.control), c.matches) << c.segment << " ~ " << c.record;
  }
  // SegmentTypeName goes the other way: E2EDP19001 loses its version and E2 becomes E1, and the
  // control record EDI_DC40_U gives EDI_DC40.
  EXPECT_EQ(SegmentTypeName("E2EDP19001", false), "E1EDP19");
  EXPECT_EQ(SegmentTypeName("EDI_DC40_U", true), "EDI_DC40");
}

// CanonicalNumber drops padding, a plus sign and leading and trailing zeros, moves a trailing
// minus to the front, turns negative zero into 0 and puts a 0 before a bare point. Two points,
// letters, an inner space, a lone sign, a lone point and empty text are not numbers.
TEST(FieldSelect, CanonicalNumbers) {
  struct {
    const char* text;
    const char* canonical;  // null: no number
  } const cases[] = {
      {"000012.500", "12.5"}, {"  12.50-", "-12.5"}, {"-0.000", "0"},    {"+7", "7"},      {"0000", "0"},
      {".5", "0.5"},          {"3.", "3"},           {"1.2.3", nullptr}, {"12A", nullptr}, {"", nullptr},
      {"-", nullptr},         {".", nullptr},        {"1 2", nullptr},
  };
  for (const auto& c : cases) {
    // out starts as "unchanged" and is checked only when the text is a number.
    std::string out = "unchanged";
    const bool number = CanonicalNumber(c.text, out);
    EXPECT_EQ(number, c.canonical != nullptr) << c.text;
    if (c.canonical != nullptr) {
      EXPECT_EQ(out, c.canonical) << c.text;
    }
  }
}

// The records (from 1) that the changes of `assignment` touch in ORDERS.idoc.
std::vector<int32_t> ChangedRecords(const TIDoc& doc, const std::string& assignment,
                                    const std::vector<std::string>& where = {}) {
  std::vector<TFieldSelector> conditions;
  for (const std::string& w : where) conditions.push_back(ParseCondition(w));
  std::vector<int32_t> records;
  // TFieldChange::Record counts from 0, so 1 is added to match the record numbers in the case
  // lists.
  for (const TFieldChange& c : PlanChanges(doc, {ParseAssignment(assignment)}, conditions, false))
    records.push_back(c.Record + 1);
  return records;
}

// In ORDERS.idoc, E1EDKA1 sits in records 8 and 9 and E1EDP19 with QUALF=001 in records 15 and 20;
// a versioned or unversioned E2 name picks the same records as the E1 name.
TEST(Assignments, FiltersAndConditionsPickTheRightInstances) {
  test::TLoaded loaded({kOrdersPar});
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(kOrders);
  ASSERT_EQ(doc->Count(), 21);
  struct {
    const char* assignment;
    std::vector<std::string> where;
    std::vector<int32_t> records;
  } const cases[] = {
      {"E1EDKA1[PARVW=WE].PARTN=4711", {}, {9}},
      {"E1EDKA1.PARTN=1", {}, {8, 9}},
      {"E2EDKA1003.PARTN=1", {}, {8, 9}},
      {"E2EDKA1.PARTN=1", {}, {8, 9}},
      {"E1EDP19[QUALF=001].IDTNR=X", {}, {15, 20}},
      {"E1EDK14[QUALF=014][ORGID=0001].ORGID=2", {}, {3}},
      {"E1EDK14[QUALF=014][ORGID=0002].ORGID=2", {}, {}},
      {"E1EDP01[MENGE=2].MENGE=3", {}, {}},  // MENGE is text here: "2.000" is not "2"
      {"EDI_DC40.RCVPRN=X", {}, {1}},
      {"EDI_DC40.RCVPRN=X", {"EDI_DC40.MESTYP=ORDERS"}, {1}},
      {"EDI_DC40.RCVPRN=X", {"EDI_DC40.MESTYP=INVOIC"}, {}},
      {"E1EDKA1.PARTN=1", {"E1EDKA1.PARVW=WE", "E1EDK14[QUALF=009].ORGID=001"}, {8, 9}},
      {"E1EDKA1.PARTN=1", {"E1EDKA1.PARVW=WE", "E1EDK14[QUALF=009].ORGID=002"}, {}},
  };
  // Conditions act on the document as a whole. When both hold, the assignment still reaches both
  // E1EDKA1 records, not only the one with PARVW=WE; when one of them fails, nothing changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    EXPECT_EQ(ChangedRecords(*doc, c.assignment, c.where), c.records);
  }
}

// Each message names the assignment, the record counted from 1 with its record name, and the
// field, as in record 9 (E2EDKA1003) for the second E1EDKA1.
TEST(Assignments, ValuesThatDoNotFitAreRefusedNamingAssignmentRecordAndField) {
  test::TLoaded loaded({kOrdersPar});
  const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(kOrders);
  struct {
    const char* assignment;
    const char* error;
  } const cases[] = {
      {"E1EDKA1[PARVW=WE].PARTN=123456789012345678", "field PARTN of record 9 (E2EDKA1003) holds 17 characters"},
      {"EDI_DC40.CREDAT=20240231", "field CREDAT of record 1 (EDI_DC40) holds dates"},
      {"EDI_DC40.CREDAT=2024010", "holds dates"},
      {"EDI_DC40.CRETIM=246000", "field CRETIM of record 1 (EDI_DC40) holds times"},
      {"E1EDP01.NOPE=1", "segment E2EDP01005 of record 11 has no field NOPE"},
      {"EDI_DC40.RCVPRN=\xE6\x97\xA5", "a character that the code pages of the file cannot hold"},
  };
  // The cases cover a value longer than PARTN's 17 characters, 31 February, a seven-digit date,
  // hour 24, a field that the first E1EDP01 (record 11) lacks, and a character outside the file's
  // code pages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    try {
      (void)PlanChanges(*doc, {ParseAssignment(c.assignment)}, {}, false);
      ADD_FAILURE() << "accepted";
    } catch (const EVarnelError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(std::string("Assignment ") + c.assignment), std::string::npos) << message;
      EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
  }
  // What fits: a date, a blank, a character of the code page.
  EXPECT_EQ(PlanChanges(*doc, {ParseAssignment("EDI_DC40.CREDAT=20240229")}, {}, false).size(), 1u);
  EXPECT_EQ(PlanChanges(*doc, {ParseAssignment("EDI_DC40.CRETIM=")}, {}, false).size(), 1u);
  // The planned Value is already in the file's code page, so a three-byte UTF-8 input becomes a
  // single byte.
  const std::vector<TFieldChange> euro =
      PlanChanges(*doc, {ParseAssignment("EDI_DC40.RCVPRN=\xE2\x82\xAC")}, {}, false);
  ASSERT_EQ(euro.size(), 1u);
  EXPECT_EQ(euro[0].Value, "\x80");  // the euro sign in code page 1252
}

TEST(Assignments, NumbersAreCheckedAndWrittenInTheFormOfTheValueRead) {
  // The built-in E2EDL20002 has decimal weights: BTGEW (17, 3 decimals) at 155.
  test::TLoaded loaded({});
  // One E2EDL20002 segment under a DELVRY03 control record, so the document read holds 2 records.
  test::TIDocPlan plan("DELVRY03", {test::TSeg("E2EDL20002", "", 1)});
  std::string& data = plan.Segs[0].Data;
  // Data leaves out the first 63 characters of the record, so BTGEW's offset 155 becomes 155 - 63
  // = 92 within it; the value read is right-aligned, 14 characters with three decimals.
  test::Put(data, 155 - 63, 17, "        12.500");
  const test::TScratchFolder scratch;
  const std::unique_ptr<TIDoc> doc =
      loaded.Set->ReadIDocFile(scratch.Write("l20.idoc", test::IDocText(*loaded.Set, plan)));
  ASSERT_EQ(doc->Count(), 2);
  const int32_t btgew = doc->Records(1).IndexOfField("BTGEW");
  ASSERT_GE(btgew, 0);
  ASSERT_EQ(doc->Records(1).FieldKind(btgew), fkDecimal);
  // These are refused: letters, a comma as decimal mark, and 18 digits, one more than BTGEW's 17
  // characters.
  for (const char* refused : {"E1EDL20.BTGEW=abc", "E1EDL20.BTGEW=1,5", "E1EDL20.BTGEW=123456789012345678"}) {
    EXPECT_THROW((void)PlanChanges(*doc, {ParseAssignment(refused)}, {}, false), EVarnelError) << refused;
  }
  const std::vector<TFieldChange> changes = PlanChanges(*doc, {ParseAssignment("E1EDL20.BTGEW=-3.25")}, {}, false);
  ASSERT_EQ(changes.size(), 1u);
  // The new number takes the layout of the value read: -3.25 gets three decimals and eight leading
  // spaces, making 14 characters like "        12.500".
  EXPECT_EQ(changes[0].Value, "        -3.250");
  // Filters and conditions compare numbers by value.
  EXPECT_EQ(PlanChanges(*doc, {ParseAssignment("E1EDL20[BTGEW=12.5].VSTEL=1")}, {}, false).size(), 1u);
  // The condition's 0012.50, the filter's 12.5 and the stored 12.500 all reduce to the canonical
  // 12.5.
  EXPECT_EQ(
      PlanChanges(*doc, {ParseAssignment("E1EDL20.VSTEL=1")}, {ParseCondition("E1EDL20.BTGEW=0012.50")}, false).size(),
      1u);
}

// The starts of the records that begin an IDoc in a flat file's bytes.
std::vector<size_t> ControlStarts(const std::string& bytes) {
  // An EDI_DC counts as a record start only at byte 0, right after a CR or LF, or at byte 3 when
  // the file begins with the three bytes compared, so the same text inside a field is not taken as
  // a start.
  std::vector<size_t> starts;
  for (size_t at = bytes.find("EDI_DC"); at != std::string::npos; at = bytes.find("EDI_DC", at + 1)) {
    if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r' ||
        (at == 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0))
      starts.push_back(at);
  }
  return starts;
}

TEST(Assignments, StreamedSetWritesWhatTheWriterWritesAndOnlyTheAssignedPositionsChange) {
  const std::vector<std::string> files = {
      kOrders,
      (kRealData / "bots-plugins/ORDERS01005.idoc").string(),
      (kRealData / "bots-plugins/WP_PLU003.idoc").string(),
      (kRealData / "erpl-idoc/flight.idoc").string(),
      (kRealData / "odoo-edi/chocolate.txt").string(),
      (kRealData / "rs-wwidocs/out_IDOC0000002382843157.txt").string(),
  };
  const test::TScratchFolder scratch;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // A missing file is passed over with continue, so the other files still run.
    if (!fs::exists(file)) continue;
    test::TLoaded loaded({});
    const std::vector<TFieldSelector> assignments = {ParseAssignment("EDI_DC40.RCVPRN=ABC")};
    // The whole document, set and written by the writer.
    const std::unique_ptr<TIDoc> doc = loaded.Set->ReadIDocFile(file);
    ApplyChanges(*doc, PlanChanges(*doc, assignments, {}, false));
    // The whole-document writer uses a delimiter only when one was read, so its output matches the
    // file's own layout for the byte comparison below.
    doc->SetUseDelimiter(!doc->Delimiter().empty());
    ASSERT_TRUE(doc->WriteIDocFile(scratch.File("whole.idoc")));
    // The same, one IDoc at a time.
    std::string streamed;
    std::unique_ptr<TIDoc> read;
    const TBulkSetResult result = SetFieldsStreamed(
        *loaded.Set, file, assignments, {}, false, [&](std::string_view b) { streamed.append(b); }, read);
    EXPECT_TRUE(result.Exact);
    // The streamed pass must see as many IDocs as IDocStarts finds in the whole document.
    EXPECT_EQ(result.IDocs, static_cast<int64_t>(IDocStarts(*doc).size()));
    EXPECT_EQ(streamed, test::ReadBytes(scratch.File("whole.idoc")));
    // Only bytes of RCVPRN differ.
    const TIDocRecord& control = loaded.Set->FindDefinition("EDI_DC40");
    const int32_t rcvprn = control.IndexOfField("RCVPRN");
    ASSERT_GE(rcvprn, 0);
    // FieldOffset counts from 1, so first is the 0-based byte of RCVPRN within a control record
    // and last is one past its end.
    const size_t first = static_cast<size_t>(control.FieldOffset(rcvprn) - 1);
    const size_t last = first + static_cast<size_t>(control.FieldLength(rcvprn));
    const std::string original = test::ReadBytes(file);
    ASSERT_EQ(streamed.size(), original.size());
    const std::vector<size_t> starts = ControlStarts(original);
    size_t differing = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      if (original[i] == streamed[i]) continue;
      ++differing;
      bool inField = false;
      // A differing byte must lie within RCVPRN of some control record, measured from each start
      // that ControlStarts found.
      for (const size_t s : starts) inField |= i >= s + first && i < s + last;
      EXPECT_TRUE(inField) << "byte " << i;
    }
    // At least one byte must change; otherwise the loop above would also pass on a file where
    // nothing was set.
    EXPECT_GT(differing, 0u);
  }
}

// The characters of UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    // A byte of the form 10xxxxxx continues the character before it, so a two-byte letter stays
    // one entry and positions can be compared even when a value changes its byte length.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

TEST(Assignments, InAUtf8FileOnlyTheAssignedCharactersChangeWhateverTheirBytes) {
  const std::string file = (kRealData / "rs-wwidocs/out_IDOC0000002382843157.txt").string();
  const std::string extension = (kRealData / "go-idoc2txt/_-rb04_-yp3_invoic02_xml.par").string();
  if (!fs::exists(file) || !fs::exists(extension)) GTEST_SKIP() << "no real data";
  test::TLoaded loaded({extension, (kRealData / "go-idoc2txt/invoic02.par").string()});
  // ISSUING_PLACE (61 characters from 479) holds "Toluca México": its new value takes one byte more.
  const std::vector<TFieldSelector> assignments = {
      ParseAssignment("/RB04/YP3_E1EDK01_XML.ISSUING_PLACE=T\xC3\xB6l\xC3\xBC"
                      "ca"),
      ParseAssignment("/RB04/YP3_E1EDK01_XML.PAY_TERM=ABC")};
  std::string streamed;
  std::unique_ptr<TIDoc> read;
  const TBulkSetResult result = SetFieldsStreamed(
      *loaded.Set, file, assignments, {}, false, [&](std::string_view b) { streamed.append(b); }, read);
  EXPECT_EQ(result.Fields, 2);
  const std::vector<std::string> before = Characters(test::ReadBytes(file));
  const std::vector<std::string> after = Characters(streamed);
  // The character counts match even though the new ISSUING_PLACE value takes one byte more, so
  // positions can be compared one for one.
  ASSERT_EQ(after.size(), before.size());
  // The record is the file's third line: its characters from 0 on.
  size_t lineStart = 0;
  for (int lines = 0; lines < 2; ++lines) {
    while (before[lineStart] != "\n") ++lineStart;
    ++lineStart;
  }
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i - lineStart);
  // Only characters that differ are listed, so a position where the old and new values hold the
  // same character is absent.
  EXPECT_EQ(changed, (std::vector<size_t>{479, 481, 485, 486, 487, 488, 489, 490, 599, 600, 601}));
  // Read back one IDoc at a time, the copy differs in those two fields.
  const test::TScratchFolder scratch;
  const std::string copy = scratch.Write("copy.txt", streamed);
  const std::unique_ptr<TIDoc> original = loaded.Set->ReadIDocFile(file);
  std::vector<std::string> fields;
  std::unique_ptr<TIDoc> b;
  // DiffWithFile reads the copy into b and reports each differing field with the copy's value in
  // d.B, which comes back as UTF-8 text.
  DiffWithFile(
      *original, *loaded.Set, copy, loaded.Types, {},
      [&](const TDifference& d) { fields.push_back(d.Field + "=" + d.B); }, b);
  EXPECT_EQ(fields, (std::vector<std::string>{"ISSUING_PLACE=T\xC3\xB6l\xC3\xBC"
                                              "ca",
                                              "PAY_TERM=ABC"}));
}

}  // namespace

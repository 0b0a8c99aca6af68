// IDoc-XML: round trips of real files through XML and back to the same bytes,
// what the XML holds, and the reader's answers to hostile or wrong input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "definitionset.h"
#include "filestreams.h"
#include "idocbuilder.h"
#include "idocformats.h"
#include "inifile.h"
#include "scratchfolder.h"
#include "syntaxcheck.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The real files may be absent, in which case the tests that need them are skipped.
const std::string kExamples = std::string(VARNEL_SOURCE_DIR) + "/examples";
const std::string kRealData = VARNEL_REALDATA_DIR;

using test::ReadBytes;
using test::TLoaded;
using test::TScratchFolder;

#ifndef _WIN32
// An independent parser's word on what the writer made (Windows has no xmllint).
bool XmllintAccepts(const std::string& path) {
  // Exit status 0 means xmllint parsed the file. --nonet keeps it from fetching anything, and the
  // path is single-quoted for the shell.
  return std::system(("xmllint --noout --nonet '" + path + "' 2>/dev/null").c_str()) == 0;
}
#endif

// --- names

TEST(XmlNames, EscapedAndBack) {
  // A slash becomes "_-", and a character that cannot stand there becomes "_--" plus two hex
  // digits. So a leading "1" gives "_--31", a space gives "_--20", and a "-" after a slash gives
  // "_--2D". An "_" followed by "-" is escaped as "_--5F" so that it never reads back as a slash.
  // Each pair must map both ways.
  const std::pair<std::string, std::string> cases[] = {
      {"/RB04/YP3_INVOIC02_XML", "_-RB04_-YP3_INVOIC02_XML"},
      {"E1EDK01", "E1EDK01"},
      {"1ABC", "_--31ABC"},
      {"A B", "A_--20B"},
      {"/-X", "_-_--2DX"},
      {"A_-B", "A_--5F-B"},
  };
  for (const auto& [sap, xml] : cases) {
    EXPECT_EQ(XmlNameOf(sap), xml) << sap;
    EXPECT_EQ(SapNameOf(xml), sap) << xml;
  }
}

// A leading byte-order mark and white space are skipped. A "<" then means XML, a "{" means JSON,
// and anything else, or nothing, means flat.
TEST(FormatDetection, FromFirstBytes) {
  const std::pair<std::string, TFileFormat> cases[] = {
      {"<?xml version=\"1.0\"?><A/>", TFileFormat::Xml},
      {"\xEF\xBB\xBF  \n<ORDERS05>", TFileFormat::Xml},
      {" \r\n{\"documents\":[]}", TFileFormat::Json},
      {"EDI_DC40  100", TFileFormat::Flat},
      {"", TFileFormat::Flat},
  };
  for (const auto& [head, format] : cases) EXPECT_EQ(DetectFormat(head), format) << head;
}

// A file is told by its first 4 KB, however much white space comes first.
TEST(FormatDetection, FromTheFirstBytesOfAFile) {
  // Only the first 4096 bytes count. A "{" at offset 4094 still makes JSON, a "<" at offset 4096
  // falls outside the window and gives flat, and a file of white space only is flat.
  const TScratchFolder scratch;
  const std::string mark = "\xEF\xBB\xBF";
  const std::pair<std::string, TFileFormat> cases[] = {
      {"<A/>", TFileFormat::Xml},
      {std::string(63, ' ') + "{}", TFileFormat::Json},
      {mark + std::string(61, '\n') + "<A/>", TFileFormat::Xml},
      {std::string(200, ' ') + "\r\n<A/>", TFileFormat::Xml},
      {std::string(4094, ' ') + "{}", TFileFormat::Json},
      {std::string(4096, ' ') + "<A/>", TFileFormat::Flat},
      {"EDI_DC40" + std::string(100, ' ') + "<", TFileFormat::Flat},
      {std::string(64, ' '), TFileFormat::Flat},
  };
  for (const auto& [bytes, format] : cases) {
    // Each case overwrites the same file; an open file and a path must give the same answer.
    const std::string path = scratch.Write("head.txt", bytes);
    platform::TInputFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(DetectFileFormat(file), format) << bytes.size() << " bytes";
    EXPECT_EQ(DetectFileFormat(path), format) << bytes.size() << " bytes";
  }
}

// --- real files: flat -> XML -> flat gives the same bytes

struct TRoundTrip {
  const char* file;
  std::vector<const char*> pars;
  // Records padded to their width in the file: the bytes come back as they
  // were. Trimmed records come back filled, with the same text.
  bool padded;
};

// Splits on "\n" only, so a "\r" stays on its line. A final newline adds no empty line, and empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Strips trailing spaces and carriage returns, so a trimmed line compares equal to its filled
// form.
std::string TrimmedLine(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, characters. The
// widths 524 and 1063 are in characters, so a two-byte "é" counts as one.
size_t Utf8Chars(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class RealRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(RealRoundTrip, FlatToXmlToFlatKeepsEveryRecord) {
  const std::string flat = kRealData + "/" + GetParam().file;
  if (!fs::exists(flat)) GTEST_SKIP() << "no " << flat;
  std::vector<std::string> pars;
  for (const char* par : GetParam().pars) pars.push_back(kRealData + "/" + par);
  TLoaded loaded(pars);
  TScratchFolder scratch;
  // The reference: the file with consistent numbers, as XML gives them.
  auto doc = loaded.Set->ReadIDocFile(flat);
  ASSERT_GT(doc->Count(), 1);
  (void)RenumberDocument(*doc, loaded.Types);
  doc->SetUseDelimiter(true);
  ASSERT_TRUE(doc->WriteIDocFile(scratch.File("reference.txt")));
  // Reading the written reference back makes `doc` hold exactly the bytes the round trip is
  // compared against.
  doc = loaded.Set->ReadIDocFile(scratch.File("reference.txt"));

  WriteIDocXml(*doc, loaded.Types, scratch.File("out.xml"));
#ifndef _WIN32
  EXPECT_TRUE(XmllintAccepts(scratch.File("out.xml")));
#endif
  TXmlReadInfo info;
  auto back = ReadIDocXml(*loaded.Set, loaded.Types, scratch.File("out.xml"), &info);
  // An empty reason means nothing the reader met keeps the records from being written as flat
  // text.
  EXPECT_TRUE(WhyNotFlat(info).empty()) << WhyNotFlat(info);
  ASSERT_EQ(back->Count(), doc->Count());
  ASSERT_TRUE(back->WriteIDocFile(scratch.File("back.txt")));
  const std::string expected = ReadBytes(scratch.File("reference.txt"));
  const std::string got = ReadBytes(scratch.File("back.txt"));
  if (GetParam().padded) {
    ASSERT_EQ(got.size(), expected.size());
    // The offset of the first differing byte is printed to locate a mismatch.
    EXPECT_TRUE(got == expected) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    return;
  }
  const std::vector<std::string> want = Lines(expected);
  const std::vector<std::string> have = Lines(got);
  ASSERT_EQ(have.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(TrimmedLine(have[i]), TrimmedLine(want[i])) << "line " << i + 1;
    // After XML, the control record is filled to 524 characters and every data record to 1063.
    EXPECT_EQ(Utf8Chars(have[i]), i == 0 ? 524u : 1063u) << "line " << i + 1 << " is not filled to its width";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RealRoundTrip,
                         ::testing::Values(TRoundTrip{"rs-wwidocs/out_IDOC0000002382843157.txt",
                                                      {"go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"},
                                                      true},
                                           TRoundTrip{"odoo-edi/chocolate.txt", {"odoo-edi/matmas01.par"}, false},
                                           TRoundTrip{"sapidoc/ORDERS.idoc", {"sapidoc/ORDERS01.par"}, false}));

// A segment longer than its definition in the structure file: XML has no
// element for the rest, so the writer stops and says where.
TEST(RealXml, TextBeyondTheDefinitionIsRefused) {
  // Record 6 is longer than its definition in the structure file.
  const std::string flat = kRealData + "/rs-wwidocs/out_IDOC0000003073898324.txt";
  if (!fs::exists(flat)) GTEST_SKIP() << "no " << flat;
  TLoaded loaded({kRealData + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"});
  TScratchFolder scratch;
  auto doc = loaded.Set->ReadIDocFile(flat);
  try {
    WriteIDocXml(*doc, loaded.Types, scratch.File("out.xml"));
    ADD_FAILURE() << "written without the text beyond record 6's fields";
  } catch (const EVarnelError& e) {
    EXPECT_NE(std::string(e.what()).find("record 6 (/RB04/YP3_E1EDKA1_XML001): holds text beyond its last field"),
              std::string::npos)
        << e.what();
  }
  // A refused write leaves no output file behind.
  EXPECT_FALSE(fs::exists(scratch.File("out.xml")));
}

TEST(RealXml, ExtensionSegmentsAndUnicodeKept) {
  const std::string flat = kRealData + "/rs-wwidocs/out_IDOC0000002382843157.txt";
  if (!fs::exists(flat)) GTEST_SKIP() << "no " << flat;
  TLoaded loaded({kRealData + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"});
  TScratchFolder scratch;
  auto doc = loaded.Set->ReadIDocFile(flat);
  WriteIDocXml(*doc, loaded.Types, scratch.File("out.xml"));
  const std::string xml = ReadBytes(scratch.File("out.xml"));
  // Extension segment names are written escaped, with SEGMENT="1".
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<_-RB04_-YP3_INVOIC02_XML>"));
  EXPECT_NE(xml.find("<_-RB04_-YP3_E1EDK01_XML SEGMENT=\"1\">"), std::string::npos);
  EXPECT_NE(xml.find("Toluca México"), std::string::npos);
  // Segment numbers are not written as elements; nesting gives them back on reading.
  EXPECT_EQ(xml.find("<SEGNUM>"), std::string::npos);
  auto back = ReadIDocXml(*loaded.Set, loaded.Types, scratch.File("out.xml"));
  bool found = false;
  // The accented text must survive in some field of some record.
  for (int32_t r = 0; r < back->Count() && !found; ++r)
    for (int32_t i = 0; i < back->Records(r).Count() && !found; ++i)
      found = back->Records(r).FieldValue(i).find("Toluca México") != std::string_view::npos;
  EXPECT_TRUE(found);
}

// --- IDoc-XML by hand, against examples/ORDERS01.par

class XmlInput : public ::testing::Test {
 protected:
  XmlInput() : loaded_({kExamples + "/ORDERS01.par"}) {}

  std::unique_ptr<TIDoc> Read(const std::string& body, TXmlReadInfo* info = nullptr) {
    return ReadIDocXmlText(*loaded_.Set, loaded_.Types, Document(body), "test.xml", info);
  }
  static std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<ORDERS01>\n<IDOC BEGIN=\"1\">\n"
           "<EDI_DC40 SEGMENT=\"1\"><TABNAM>EDI_DC40</TABNAM><MANDT>100</MANDT><DOCNUM>0000000000004711</DOCNUM>"
           "<IDOCTYP>ORDERS01</IDOCTYP><MESTYP>ORDERS</MESTYP></EDI_DC40>\n" +
           body + "</IDOC>\n</ORDERS01>\n";
  }
  // Returns the reader's message, or "(no error)" so that every expected part fails to match.
  std::string ReadError(const std::string& text) {
    try {
      (void)ReadIDocXmlText(*loaded_.Set, loaded_.Types, text, "test.xml");
    } catch (const EVarnelError& e) {
      return e.what();
    }
    return "(no error)";
  }
  TLoaded loaded_;
};

TEST_F(XmlInput, RecordsFilledNumberedAndPlaced) {
  // Yields four records: the control record, E1EDK01, E1EDP01 and E1EDP19. MENGE, written after
  // the child segment, still belongs to E1EDP01, and "&amp;" reads as "&".
  auto doc = Read(
      "<E1EDK01 SEGMENT=\"1\"><CURCY>EUR</CURCY></E1EDK01>\n"
      "<E1EDP01 SEGMENT=\"1\"><POSEX>000010</POSEX>\n"
      "  <E1EDP19 SEGMENT=\"1\"><QUALF>002</QUALF><IDTNR>A&amp;B</IDTNR></E1EDP19>\n"
      "  <MENGE>5</MENGE>\n"  // a field after a child segment
      "</E1EDP01>\n");
  ASSERT_EQ(doc->Count(), 4);
  const TIDocRecord& control = doc->Records(0);
  // The text plus the padding gives the full width: 524 for the control record and 1063 for a data
  // record.
  EXPECT_EQ(control.RawText().size() + static_cast<size_t>(control.RawPadding()), 524u);
  const TIDocRecord& p19 = doc->Records(3);
  EXPECT_EQ(p19.RawText().size() + static_cast<size_t>(p19.RawPadding()), 1063u);
  // SEGNAM, MANDT, DOCNUM, SEGNUM, PSGNUM, HLEVEL as a file port writes them.
  EXPECT_EQ(p19.RawText().substr(0, 63),
            "E2EDP19001                    1000000000000004711000003000002" + std::string("03"));
  // The first data field, QUALF, starts right after the 63-character header.
  EXPECT_EQ(p19.RawText().substr(63, 3), "002");
  EXPECT_EQ(p19.FieldValue(p19.IndexOfField("IDTNR")), "A&B");
  const TIDocRecord& p01 = doc->Records(2);
  EXPECT_EQ(p01.FieldValue(p01.IndexOfField("MENGE")), "5");
  // Characters 49 to 62 of E1EDP01 are SEGNUM 000002, PSGNUM 000000 (a top segment) and HLEVEL 02.
  EXPECT_EQ(p01.RawText().substr(49, 14), "00000200000002");
}

TEST_F(XmlInput, FaultsNamedWithElementAndLine) {
  // One hundred nested segments exceed the reader's nesting limit of 64.
  const std::string deep = [] {
    std::string open, close;
    for (int i = 0; i < 100; ++i) open += "<Z1 SEGMENT=\"1\">", close += "</Z1>";
    return open + close;
  }();
  // Any DOCTYPE is refused before its entities are expanded, as the message "never loaded" shows;
  // the external entity below meets the same refusal.
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>\n<ORDERS01>&lol3;</ORDERS01>";
  const std::string externalEntity =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
      "<ORDERS01><IDOC><EDI_DC40><TABNAM>&xxe;</TABNAM></EDI_DC40></IDOC></ORDERS01>";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> says;
  } cases[] = {
      {"billion laughs", billionLaughs, {"test.xml, line 2", "DOCTYPE", "never loaded"}},
      {"external entity", externalEntity, {"line 2", "DOCTYPE"}},
      {"undeclared entity",
       Document("<E1EDK01 SEGMENT=\"1\"><CURCY>&xxe;</CURCY></E1EDK01>"),
       {"line 5", "not well-formed", "predefined entities"}},
      {"deep nesting",
       "<Z><IDOC><EDI_DC40 SEGMENT=\"1\"><IDOCTYP>Z</IDOCTYP></EDI_DC40>" + deep + "</IDOC></Z>",
       {"nested deeper than 64"}},
      {"unknown segment",
       Document("<E1EDK01 SEGMENT=\"1\"/>\n<ZZ1TEST SEGMENT=\"1\"/>"),
       {"line 6", "unknown segment ZZ1TEST", "ORDERS01"}},
      {"segment out of its parent",
       Document("<E1EDP19 SEGMENT=\"1\"><QUALF>002</QUALF></E1EDP19>"),
       {"line 5", "E1EDP19 may not stand directly in IDOC", "inside E1EDP01"}},
      {"unknown control field",
       "<ORDERS01><IDOC><EDI_DC40 SEGMENT=\"1\">\n<NOSUCH>1</NOSUCH></EDI_DC40></IDOC></ORDERS01>",
       {"line 2", "unknown element NOSUCH in EDI_DC40"}},
      {"value too long",
       Document("<E1EDK01 SEGMENT=\"1\"><CURCY>EURO</CURCY></E1EDK01>"),
       {"line 5", "CURCY", "4 characters; the field holds 3"}},
      {"text outside fields",
       Document("<E1EDK01 SEGMENT=\"1\">loose</E1EDK01>"),
       {"line 5", "text outside of a field"}},
      {"segment before control",
       "<ORDERS01><IDOC><E1EDK01 SEGMENT=\"1\"/></IDOC></ORDERS01>",
       {"before the control record"}},
      {"not IDoc-XML", "<html><body/></html>", {"unknown element body", "IDOC"}},
      {"broken", "<ORDERS01><IDOC>", {"not well-formed"}},
  };
  // Every listed part must appear in the message for its case.
  for (const auto& c : cases) {
    const std::string message = ReadError(c.text);
    for (const std::string& part : c.says)
      EXPECT_NE(message.find(part), std::string::npos) << c.what << ": " << message;
  }
}

// With no structure for ZORDERS99, the records come from the element names alone. PSGNUM 000001
// and HLEVEL 02 follow from nesting under the first segment, and the missing type is what keeps
// the document from being written flat.
TEST_F(XmlInput, UnknownTypeKeepsElementsButNotPositions) {
  TXmlReadInfo info;
  auto doc = ReadIDocXmlText(*loaded_.Set, loaded_.Types,
                             "<ZORDERS99><IDOC BEGIN=\"1\"><EDI_DC40 SEGMENT=\"1\"><IDOCTYP>ZORDERS99</IDOCTYP>"
                             "<DOCNUM>1</DOCNUM></EDI_DC40><Z1HEAD SEGMENT=\"1\"><KEY>K1</KEY><Z1ITEM SEGMENT=\"1\">"
                             "<QTY>3</QTY></Z1ITEM></Z1HEAD></IDOC></ZORDERS99>",
                             "z.xml", &info);
  ASSERT_EQ(doc->Count(), 3);
  const TIDocRecord& item = doc->Records(2);
  EXPECT_EQ(item.Name(), "Z1ITEM");
  EXPECT_EQ(item.FieldValue(item.IndexOfField("QTY")), "3");
  EXPECT_EQ(item.FieldValue(item.IndexOfField("PSGNUM")), "000001");
  EXPECT_EQ(item.FieldValue(item.IndexOfField("HLEVEL")), "02");
  ASSERT_EQ(info.MissingTypes, std::vector<std::string>{"ZORDERS99"});
  EXPECT_NE(WhyNotFlat(info).find("ZORDERS99"), std::string::npos);
}

// A segment of a newer version (a field its structure file lacks) is read by
// element names; a known field after its child segment joins that record by
// name too, not at the layout's place (found by fuzzing: it wrote through a
// field object that the named record does not have).
TEST_F(XmlInput, FieldAfterAChildOfASegmentReadByNames) {
  // NEWFIELD is not in the structure file, so it is named as a reason against flat output. The
  // records are the control record, E1EDP01 and E1EDP19, so E1EDP01 is record 1 and carries all
  // three fields by name.
  TXmlReadInfo info;
  auto doc = ReadIDocXmlText(*loaded_.Set, loaded_.Types,
                             Document("<E1EDP01 SEGMENT=\"1\"><POSEX>10</POSEX><NEWFIELD>N</NEWFIELD>"
                                      "<E1EDP19 SEGMENT=\"1\"><QUALF>002</QUALF></E1EDP19>"
                                      "<MENGE>3</MENGE></E1EDP01>"),
                             "named.xml", &info);
  EXPECT_NE(WhyNotFlat(info).find("NEWFIELD"), std::string::npos);
  ASSERT_EQ(doc->Count(), 3);
  const TIDocRecord& item = doc->Records(1);
  EXPECT_EQ(item.Name(), "E2EDP01005");
  for (const auto& [field, value] : {std::pair{"POSEX", "10"}, {"NEWFIELD", "N"}, {"MENGE", "3"}}) {
    const int32_t at = item.IndexOfField(field);
    ASSERT_GE(at, 0) << field;
    EXPECT_EQ(item.FieldValue(at), value) << field;
  }
}

// A control record without IDOCTYP under a root that names a known type (an
// input fuzzing found, kept in tests/data/formats: read, but then not written
// again). The control record takes the type's name, so the document goes out
// as IDoc-XML and reads back to the same records.
TEST_F(XmlInput, TypeNamedOnlyByTheRootGoesIntoTheControlRecord) {
  // The fuzzed file and an inline case with an empty IDOCTYP must both take ORDERS01 from the root
  // element.
  const std::string texts[] = {
      ReadBytes(std::string(VARNEL_SOURCE_DIR) + "/tests/data/formats/xml_type_by_root.xml"),
      "<ORDERS01><IDOC BEGIN=\"1\"><EDI_DC40 SEGMENT=\"1\"><IDOCTYP></IDOCTYP><DOCNUM>1</DOCNUM></EDI_DC40>"
      "<E1EDK01 SEGMENT=\"1\"><CURCY>EUR</CURCY></E1EDK01></IDOC></ORDERS01>"};
  for (const std::string& text : texts) {
    ASSERT_FALSE(text.empty());
    TXmlReadInfo info;
    auto doc = ReadIDocXmlText(*loaded_.Set, loaded_.Types, text, "root.xml", &info);
    EXPECT_EQ(WhyNotFlat(info), "");
    const TIDocRecord& control = doc->Records(0);
    EXPECT_EQ(control.FieldValue(control.IndexOfField("IDOCTYP")), "ORDERS01");
    std::string xml;
    // This overload hands the bytes to a sink that returns true to go on.
    WriteIDocXml(*doc, loaded_.Types, [&xml](std::string_view bytes) {
      xml.append(bytes);
      return true;
    });
    auto again = ReadIDocXmlText(*loaded_.Set, loaded_.Types, xml, "again.xml");
    ASSERT_EQ(again->Count(), doc->Count());
    // Reading the written XML again must reproduce each record's raw text.
    for (int32_t r = 0; r < doc->Count(); ++r)
      EXPECT_EQ(again->Records(r).RawText(), doc->Records(r).RawText()) << "record " << r + 1;
  }
}

TEST_F(XmlInput, WriterRefusesWhatXmlCannotHold) {
  TScratchFolder scratch;
  auto doc = Read("<E1EDK01 SEGMENT=\"1\"><CURCY>EUR</CURCY></E1EDK01>\n");
  // XML 1.0 cannot hold the control character 0x01 in text, so the writer must refuse it and name
  // the record and the field.
  doc->Records(1).Fields(doc->Records(1).IndexOfField("CURCY")).SetValue(std::string("E\x01R"));
  try {
    WriteIDocXml(*doc, loaded_.Types, scratch.File("out.xml"));
    ADD_FAILURE() << "a control character was written";
  } catch (const EVarnelError& e) {
    EXPECT_NE(std::string(e.what()).find("record 2 (E2EDK01005), field CURCY: the control character 0x01"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(fs::exists(scratch.File("out.xml")));
  // No structure files means no types, so the writer cannot describe ORDERS01 and must refuse.
  TLoaded none({});
  try {
    WriteIDocXml(*doc, none.Types, scratch.File("out.xml"));
    ADD_FAILURE() << "written without a type";
  } catch (const EVarnelError& e) {
    EXPECT_NE(std::string(e.what()).find("describes the IDoc type ORDERS01"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace varnel

// Files of Unicode systems: UTF-8 with fields at character positions, and
// control records with the table name EDI_DC40_U.
#include <gtest/gtest.h>

#include <filesystem>

#include "builtins.h"
#include "sapdef.h"
#include "sapparse.h"
#include "testutil.h"
#include "utf8text.h"

namespace varnel {
namespace {

using test::ControlLine;
using test::DataLine;
using test::ReadBytes;
using test::TScratchFolder;

// The shared real files; each test that uses them skips when they are absent.
const std::string kRealData = VARNEL_REALDATA_DIR;

// Parses the .par file into an auto-defining set. The built-in control record is added only when
// the file defines no EDI_DC40, and the code pages are set after parsing.
std::unique_ptr<TIDoc> SetFromPar(const std::string& par, uint32_t external, uint32_t internal = 0) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  TSapParse().ParseFile(par, *set);
  if (set->IndexOfName("EDI_DC40") < 0) AddBuiltInControlRecord(*set);
  set->CodePage().External = external;
  set->CodePage().Internal = internal;
  return set;
}

// One row per record, holding the name followed by every field value, so two documents can be
// compared value by value.
std::vector<std::vector<std::string>> Values(const TIDoc& doc) {
  std::vector<std::vector<std::string>> all;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    std::vector<std::string> v{doc.Records(r).Name()};
    for (int32_t f = 0; f < doc.Records(r).Count(); ++f) v.emplace_back(doc.Records(r).FieldValue(f));
    all.push_back(std::move(v));
  }
  return all;
}

// Reads, writes with the same delimiter and reads again: the same values.
void ExpectRoundTrip(TIDoc& set, const std::string& file, const TScratchFolder& dir) {
  auto doc = set.ReadIDocFile(file);
  // The read document is written with the set's code pages. It uses a delimiter only if the file
  // it came from had one; otherwise it is written as fixed-length records.
  doc->CodePage() = set.CodePage();
  doc->SetUseDelimiter(!doc->Delimiter().empty());
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("roundtrip.txt")));
  auto back = set.ReadIDocFile(dir.File("roundtrip.txt"));
  EXPECT_EQ(Values(*back), Values(*doc));
}

TEST(UnicodeTest, FieldsAfterAnAccentStayInPlace) {
  const std::string file = kRealData + "/rs-wwidocs/out_IDOC0000002382843157.txt";
  const std::string par = kRealData + "/go-idoc2txt/_-rb04_-yp3_invoic02_xml.par";
  if (!std::filesystem::exists(file) || !std::filesystem::exists(par)) GTEST_SKIP() << "no real data";
  TScratchFolder dir;
  // The same file with the accent removed: every field is where it was.
  std::string plain = ReadBytes(file);
  // The é is two bytes, so swapping "México" (7 bytes) for "Mexico" (6 bytes) shortens the line by
  // a byte but not by a character. Equal field values therefore show that positions are counted in
  // characters.
  const size_t at = plain.find("M\xC3\xA9xico");
  ASSERT_NE(at, std::string::npos);
  plain.replace(at, 7, "Mexico");
  const std::string plainFile = dir.Write("plain.txt", plain);

  for (uint32_t internal : {0u, 65001u}) {
    SCOPED_TRACE(internal);
    auto set = SetFromPar(par, 65001, internal);
    auto doc = set->ReadIDocFile(file);
    auto ref = set->ReadIDocFile(plainFile);
    ASSERT_EQ(doc->Count(), 144);
    auto a = Values(*doc);
    auto b = Values(*ref);
    ASSERT_EQ(a.size(), b.size());
    size_t cityRecords = 0;
    for (size_t r = 0; r < a.size(); ++r) {
      ASSERT_EQ(a[r].size(), b[r].size());
      for (size_t f = 0; f < a[r].size(); ++f) {
        if (a[r][f].find("Toluca M") != std::string::npos) {
          ++cityRecords;
          // With internal 0 the é comes back as the single byte E9; with internal 65001 it stays
          // the two UTF-8 bytes.
          EXPECT_EQ(a[r][f], internal == 0 ? "Toluca M\xE9xico" : "Toluca M\xC3\xA9xico");
          EXPECT_EQ(b[r][f], "Toluca Mexico");
          continue;
        }
        EXPECT_EQ(a[r][f], b[r][f]) << "record " << r << " field " << f;
      }
    }
    // Only the one field containing the city differs between the two readings.
    EXPECT_EQ(cityRecords, 1u);
    EXPECT_TRUE(doc->LooksLikeUtf8());
    ExpectRoundTrip(*set, file, dir);
  }
}

// A Unicode system names the control table EDI_DC40_U in TABNAM, yet the record is still read as
// the control record EDI_DC40.
TEST(UnicodeTest, ControlRecordOfAUnicodeSystem) {
  const std::string file = kRealData + "/odoo-edi/chocolate.txt";
  const std::string par = kRealData + "/odoo-edi/matmas01.par";
  if (!std::filesystem::exists(file) || !std::filesystem::exists(par)) GTEST_SKIP() << "no real data";
  TScratchFolder dir;
  auto set = SetFromPar(par, 0);
  auto doc = set->ReadIDocFile(file);
  ASSERT_EQ(doc->Count(), 5);
  TIDocRecord& control = doc->Records(0);
  EXPECT_EQ(control.Name(), "EDI_DC40");
  EXPECT_FALSE(control.IsDataRecord());
  EXPECT_EQ(control.FieldByName("TABNAM").Value(), "EDI_DC40_U");
  EXPECT_EQ(control.FieldByName("MANDT").Value(), "001");
  EXPECT_EQ(control.FieldByName("DOCNUM").Value(), "0000000000198012");
  EXPECT_EQ(control.FieldByName("MESTYP").Value(), "MATMAS");
  for (int32_t r = 1; r < doc->Count(); ++r) EXPECT_TRUE(doc->Records(r).IsDataRecord());
  ExpectRoundTrip(*set, file, dir);
}

TEST(UnicodeTest, FixedLengthFileWithUnicodeControlRecords) {
  TScratchFolder dir;
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  AddBuiltInControlRecord(*set);
  std::string c2 = ControlLine("0000000000000002");
  // The second control record starts with the 13 characters "EDI_DC40_U800". In a file without
  // delimiters it must still be recognized at the start of its fixed-length window; its TABNAM
  // holds only the first ten of those characters.
  c2.replace(0, 13, "EDI_DC40_U800");
  auto doc = set->ReadIDocFile(dir.Write("f.txt", ControlLine("1") + DataLine("Z1A", "X") + c2 + DataLine("Z1B", "Y")));
  ASSERT_EQ(doc->Count(), 4);
  EXPECT_EQ(doc->Records(2).Name(), "EDI_DC40");
  EXPECT_EQ(doc->Records(2).FieldByName("TABNAM").Value(), "EDI_DC40_U");
  EXPECT_EQ(doc->Records(2).FieldByName("DOCNUM").Value(), "0000000000000002");
  EXPECT_EQ(doc->Records(3).Name(), "Z1B");
}

// A UTF-8 file with a built-in-like layout: E2EDK14 QUALF(3) ORGID(35).
std::unique_ptr<TIDoc> Utf8Set(uint32_t internal) {
  auto set = test::MakeSet();
  set->CodePage().External = 65001;
  set->CodePage().Internal = internal;
  return set;
}

// ORGID is field 7 (six header fields, then QUALF), so each data text is QUALF "006" followed by
// the ORGID. With internal 1252, ü (C3 BC) comes back as FC, and a BOM at the start is not part of
// the control record.
TEST(UnicodeTest, Utf8FixturesCountCharacters) {
  TScratchFolder dir;
  const std::string umlaut = "\xC3\xBC";  // ü
  struct Case {
    const char* title;
    std::string bytes;
    uint32_t internal;
    std::vector<std::string> orgids;  // ORGID of each data record
  };
  std::vector<Case> cases = {
      {"BOM, then CR LF",
       "\xEF\xBB\xBF" + ControlLine("1") + "\r\n" + DataLine("E2EDK14", "006M" + umlaut + "NCHEN") + "\r\n",
       1252,
       {"M\xFCNCHEN"}},
      {"bad bytes read as one character each",
       ControlLine("1") + "\n" +
           DataLine("E2EDK14",
                    "006A\xFF\xFE"
                    "B") +
           "\n",
       1252,
       {"A??B"}},
      {"fixed-length, padded by characters",
       ControlLine("1") + DataLine("E2EDK14", "006" + umlaut + umlaut, 1063 + 2) + DataLine("E2EDK14", "007Z", 1063),
       1252,
       {"\xFC\xFC", "Z"}},
      {"internal UTF-8 keeps the characters",
       ControlLine("1") + "\n" + DataLine("E2EDK14", "006" + umlaut + std::string(34, 'x')) + "\n",
       65001,
       {umlaut + std::string(34, 'x')}},
  };
  // A multi-byte character that ends exactly where a fixed-length record does.
  {
    // 1062 one-byte characters plus ü make 1063 characters and 1064 bytes. The window ends on ü's
    // second byte, and the next record must still start at "E2EDK14". The ü lies past every
    // defined field, so this record's ORGID is blank.
    std::string d = DataLine("E2EDK14", "006", 1062) + umlaut;
    cases.push_back({"character at the end of a window",
                     ControlLine("1") + d + DataLine("E2EDK14", "008N", 1063),
                     1252,
                     {"", "N"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto set = Utf8Set(c.internal);
    auto doc = set->ReadIDocFile(dir.Write("u.txt", c.bytes));
    // One control record plus one data record for each expected ORGID.
    ASSERT_EQ(static_cast<size_t>(doc->Count()), c.orgids.size() + 1);
    EXPECT_EQ(doc->Records(0).Name(), "EDI_DC40");
    for (size_t i = 0; i < c.orgids.size(); ++i) {
      EXPECT_EQ(doc->Records(static_cast<int32_t>(i + 1)).Name(), "E2EDK14");
      EXPECT_EQ(doc->Records(static_cast<int32_t>(i + 1)).FieldValue(7), c.orgids[i]);
    }
  }
}

// The internal value uses 1252, where ö is the single byte F6, and the writer emits it as C3 B6 in
// UTF-8.
TEST(UnicodeTest, WriterFillsRecordsInCharacters) {
  TScratchFolder dir;
  auto doc = TIDoc::Create();
  doc->CodePage().Internal = 1252;
  doc->CodePage().External = 65001;
  auto r = std::make_unique<TIDocRecord>("E2EDK14", true);
  r->AddField(std::make_unique<TIDocField>("CITY", 6));
  r->Fields(6).SetValue("K\xF6ln");
  doc->AddRecord(std::move(r));
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("w.txt")));
  const std::string bytes = ReadBytes(dir.File("w.txt"));
  EXPECT_EQ(bytes.size(), 1064u);  // 1063 characters, one of them two bytes, no byte-order mark
  // CITY has 1-based offset 64, i.e. byte 63 when nothing before it is multi-byte, and it is
  // padded to six characters, seven bytes.
  EXPECT_EQ(bytes.substr(63, 6), "K\xC3\xB6ln ");
}

// With internal UTF-8, lengths count characters: "Köln!" fits five, "Kölner" is six and throws,
// and "ö" is padded with four blanks.
TEST(UnicodeTest, InternalUtf8LimitsValuesInCharacters) {
  auto doc = TIDoc::Create();
  doc->CodePage().Internal = 65001;
  auto& rec = doc->AddRecord(std::make_unique<TIDocRecord>("E2EDK14", true));
  auto& f = rec.AddField(std::make_unique<TIDocField>("CITY", 5));
  f.SetValue("K\xC3\xB6ln!");  // five characters, six bytes
  EXPECT_EQ(f.PaddedValue(), "K\xC3\xB6ln!");
  EXPECT_THROW(f.SetValue("K\xC3\xB6lner"), EVarnelError);
  f.SetValue("\xC3\xB6");
  EXPECT_EQ(f.PaddedValue(), "\xC3\xB6    ");
}

// A segment name of 30 characters that take two bytes each in UTF-8 is still
// a name of 30 characters: the generic definition made for it holds it.
TEST(UnicodeTest, GenericDefinitionOfAWideName) {
  // Each FF byte read as 1252 becomes ÿ, two bytes in UTF-8: 60 bytes but 30 characters, which
  // fits field 0.
  TScratchFolder dir;
  auto set = test::MakeSet();
  set->CodePage().External = 1252;
  set->CodePage().Internal = 65001;
  const std::string name(30, '\xFF');
  auto doc = set->ReadIDocFile(dir.Write("w.txt", ControlLine("1") + "\n" + DataLine(name, "X") + "\n"));
  ASSERT_EQ(doc->Count(), 2);
  std::string utf8;
  for (int i = 0; i < 30; ++i) utf8 += "\xC3\xBF";
  EXPECT_EQ(doc->Records(1).Name(), utf8);
  EXPECT_EQ(doc->Records(1).FieldValue(0), utf8);
  EXPECT_EQ(doc->Records(1).FieldValue(6), "X");
}

// A lone FC is no valid UTF-8 sequence, and pure ASCII has no multi-byte character, so neither
// file counts as UTF-8.
TEST(UnicodeTest, SingleByteFilesAreNotCalledUtf8) {
  TScratchFolder dir;
  auto set = test::MakeSet();
  auto doc =
      set->ReadIDocFile(dir.Write("l1.txt", ControlLine("1") + "\n" + DataLine("E2EDK14", "006M\xFCNCHEN") + "\n"));
  EXPECT_FALSE(doc->LooksLikeUtf8());
  auto ascii = set->ReadIDocFile(dir.Write("a.txt", ControlLine("1") + "\n" + DataLine("E2EDK14", "006X") + "\n"));
  EXPECT_FALSE(ascii->LooksLikeUtf8());
}

// A UTF-8 file is cut into records by characters where the same text in a
// single-byte code page is cut by bytes: lines around the window's lengths,
// lines too long for one record, each delimiter, and file ends with and
// without a last delimiter, blank or not.
TEST(UnicodeTest, Utf8RecordsAreCutWhereSingleByteOnesAre) {
  TScratchFolder dir;
  // Lengths around the control width of 524, the data width of 1063 and beyond it; each
  // combination is tried with all three delimiters and four file ends.
  const int lengths[] = {12, 40, 65, 66, 67, 523, 524, 1062, 1063, 1064, 1126, 1127, 1128, 1200, 2500};
  const char* const delimiters[] = {"\n", "\r\n", "\r"};
  const char* const tails[] = {"", "E2EDK14   \xC3\xA4", "   ", "E2EDK14 \xC3\xA4  "};
  for (const char* delimiter : delimiters) {
    for (const char* tail : tails) {
      // Every line: a segment name, then characters of two bytes and of one.
      std::string utf8 = ControlLine("1") + delimiter;
      for (const int length : lengths) {
        std::string line = "E2EDK14";
        while (static_cast<int>(utf8::CountChars(line)) < length) line += line.size() % 3 == 0 ? "\xC3\xA4" : "x";
        utf8 += line + delimiter;
      }
      utf8 += tail;
      // Turns each two-byte ä into a single 'a', so the text keeps its character count in one byte
      // per character.
      const auto plainOf = [](std::string_view text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
          if (text.compare(i, 2, "\xC3\xA4") == 0) ++i;
          out += text[i] == '\xA4' ? 'a' : text[i];
        }
        return out;
      };
      const std::string plain = plainOf(utf8);
      auto set = test::MakeSet();
      // The same text cut as UTF-8 and, in plainOf form, as 1252 gives the reference.
      set->CodePage() = {65001, 65001};
      auto read = set->ReadIDocFile(dir.Write("utf8.txt", utf8));
      auto singleByte = test::MakeSet();
      singleByte->CodePage() = {1252, 1252};
      auto expected = singleByte->ReadIDocFile(dir.Write("plain.txt", plain));
      const std::string where = std::string("delimiter ") + (delimiter[0] == '\r' ? "CR" : "LF") + ", tail '" + tail + "'";
      ASSERT_EQ(read->Count(), expected->Count()) << where;
      for (int32_t r = 0; r < read->Count(); ++r) {
        const TIDocRecord& a = read->Records(r);
        const TIDocRecord& b = expected->Records(r);
        EXPECT_EQ(plainOf(a.Name()), b.Name()) << where << ", record " << r;
        // Each raw text must hold as many characters as the single-byte text has bytes; padding,
        // line end, the trailing text and the detected delimiter must also match.
        EXPECT_EQ(utf8::CountChars(a.RawText()), b.RawText().size()) << where << ", record " << r;
        EXPECT_EQ(a.RawPadding(), b.RawPadding()) << where << ", record " << r;
        EXPECT_EQ(a.LineEnd(), b.LineEnd()) << where << ", record " << r;
      }
      EXPECT_EQ(read->Trailing(), expected->Trailing()) << where;
      EXPECT_EQ(read->SourceDelimiter(), expected->SourceDelimiter()) << where;
    }
  }
}

}  // namespace
}  // namespace varnel

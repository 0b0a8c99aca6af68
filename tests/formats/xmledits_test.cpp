// Saving IDoc-XML after edits: the file's bytes come back as read, with only
// the edited elements' text changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "idocbuilder.h"
#include "idocformats.h"
#include "scratchfolder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// VARNEL_REALDATA_DIR comes from the build. Each test that reads these two files skips itself when
// the IDoc-XML file is missing, so the suite still runs without the real data.
const std::string kRealData = VARNEL_REALDATA_DIR;
const std::string kOrdrsp = kRealData + "/sap-b2b-exercises-basic/ordrsp-idoc.xml";
const std::string kOrders05Par = kRealData + "/sapidoc/ORDERS05.par";

using test::ReadBytes;
using test::TLoaded;
using test::TScratchFolder;

// A document read with its source map. Map is a shared_ptr so that
// SecondSaveAfterUndoGivesTheOriginal can swap in the map of the bytes it has just written, while
// Doc stays as it was read.
struct TOpened {
  std::unique_ptr<TIDoc> Doc;
  std::shared_ptr<TXmlSourceMap> Map;
};

TOpened Open(TLoaded& loaded, const std::string& file) {
  // KeepSource asks the reader to fill info.Source with the map of the file's bytes. Without that
  // map, WriteIDocXmlEdits has nothing to place values by; the first test asserts it is set before
  // use.
  TXmlReadInfo info;
  info.KeepSource = true;
  TOpened opened;
  opened.Doc = ReadIDocXml(*loaded.Set, loaded.Types, file, &info);
  opened.Map = info.Source;
  return opened;
}

// Every field of every record with its value, as the window hands them over.
std::vector<TXmlRecordValues> AllValues(const TIDoc& doc) {
  std::vector<TXmlRecordValues> all;
  for (int32_t r = 0; r < doc.Count(); ++r) {
    // One entry per record, from record 0 up to Count()-1. The middle flag is true here; the
    // refusal cases build their entries by hand with false.
    TXmlRecordValues values{r, true, {}};
    // Field index paired with the value the document holds now. Saving this list unchanged must
    // give the file's bytes exactly, which NoEditGivesTheSameBytes checks.
    for (int32_t f = 0; f < doc.Records(r).Count(); ++f) values.Values.emplace_back(f, doc.Records(r).FieldValue(f));
    all.push_back(std::move(values));
  }
  return all;
}

// Record and field index of the first `field` of segment `segment`.
std::pair<int32_t, int32_t> FieldOf(const TIDoc& doc, std::string_view segment, std::string_view field) {
  // The segment is matched as a name prefix, and the first matching record wins. With no matching
  // record the result is {-1, -1}. Callers assert second >= 0, which also rules out a first of -1.
  for (int32_t r = 0; r < doc.Count(); ++r)
    if (doc.Records(r).Name().starts_with(segment)) return {r, doc.Records(r).IndexOfField(field)};
  return {-1, -1};
}

// Overwrites the text of every entry for that field index, and does nothing if the field is not
// listed. at.first must be a valid record index.
void Set(std::vector<TXmlRecordValues>& all, std::pair<int32_t, int32_t> at, const std::string& value) {
  for (auto& [field, text] : all[static_cast<size_t>(at.first)].Values)
    if (field == at.second) text = value;
}

std::string Save(const TOpened& opened, const std::string& file, const std::vector<TXmlRecordValues>& values,
                 TXmlSourceMap* after = nullptr) {
  std::string out, why;
  // The sink gathers every piece into out and returns true so writing goes on. A failed write is
  // reported through EXPECT_TRUE with its reason, and whatever was gathered is still returned, so
  // the caller's byte comparison fails too. When after is given, it receives the map of the bytes
  // written.
  const bool done = WriteIDocXmlEdits(
      *opened.Map, file, opened.Doc->CodePage().Internal, values,
      [&out](std::string_view bytes) {
        out += bytes;
        return true;
      },
      why, after);
  EXPECT_TRUE(done) << why;
  return out;
}

// The original with one element's text replaced.
std::string Replaced(const std::string& original, const std::string& element, const std::string& oldText,
                     const std::string& newText) {
  // Only the first occurrence is replaced. For example, element BELNR with old text 0000347163 and
  // new text 4711 turns "<BELNR>0000347163</BELNR>" into "<BELNR>4711</BELNR>". On a miss the
  // result is empty, so the caller's comparison fails as well.
  const std::string from = "<" + element + ">" + oldText + "</" + element + ">";
  const size_t at = original.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return {};
  return original.substr(0, at) + "<" + element + ">" + newText + "</" + element + ">" +
         original.substr(at + from.size());
}

// --- the real file (CR LF, tabs), read with and without its structure file

struct TEditCase {
  const char* name;
  bool withPar;
  const char* segment;
  const char* field;
  const char* oldText;
  const char* value;    // the value given
  // Differs from value only where escaping is needed: "A&B<C>" is written as "A&amp;B&lt;C&gt;".
  const char* written;  // what the element then holds
};

TEST(XmlEdits, RealFileChangesOnlyTheEditedElement) {
  if (!fs::exists(kOrdrsp)) GTEST_SKIP() << "no " << kOrdrsp;
  // The same BELNR element is looked up under E2EDK01 when the structure file is loaded, and under
  // E1EDK01 when it is not.
  const TEditCase cases[] = {
      {"one value, structure file", true, "E2EDK01", "BELNR", "0000347163", "0000347164", "0000347164"},
      {"one value, no structure file", false, "E1EDK01", "BELNR", "0000347163", "4711", "4711"},
      {"a value that needs escaping", true, "E2EDK01", "BELNR", "0000347163", "A&B<C>", "A&amp;B&lt;C&gt;"},
      {"control record", false, "EDI_DC40", "SNDPRN", "HE4CLNT400", "X", "X"},
  };
  const std::string original = ReadBytes(kOrdrsp);
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded either with the ORDERS05 structure file or with no structure file at all.
    TLoaded loaded(c.withPar ? std::vector<std::string>{kOrders05Par} : std::vector<std::string>{});
    const TOpened opened = Open(loaded, kOrdrsp);
    ASSERT_TRUE(opened.Map);
    std::vector<TXmlRecordValues> values = AllValues(*opened.Doc);
    const auto at = FieldOf(*opened.Doc, c.segment, c.field);
    ASSERT_GE(at.second, 0);
    Set(values, at, c.value);
    const std::string saved = Save(opened, kOrdrsp, values);
    // The whole file is compared, so a changed byte anywhere other than the edited element fails
    // the case.
    EXPECT_EQ(saved, Replaced(original, c.field, c.oldText, c.written));

    // The file written reads back with the new value, all else as before.
    TScratchFolder folder;
    const std::string file = folder.Write("saved.xml", saved);
    // Read back with the same loaded set. Reading undoes the escaping, so the value compared is
    // the one given, not the written form.
    const TOpened again = Open(loaded, file);
    ASSERT_EQ(again.Doc->Count(), opened.Doc->Count());
    EXPECT_EQ(TrimRightControl(again.Doc->Records(at.first).FieldValue(at.second)), c.value);
  }
}

TEST(XmlEdits, NoEditGivesTheSameBytes) {
  if (!fs::exists(kOrdrsp)) GTEST_SKIP() << "no " << kOrdrsp;
  // An unchanged value list must reproduce the file byte for byte, both with and without the
  // structure file.
  for (const bool withPar : {true, false}) {
    TLoaded loaded(withPar ? std::vector<std::string>{kOrders05Par} : std::vector<std::string>{});
    const TOpened opened = Open(loaded, kOrdrsp);
    EXPECT_EQ(Save(opened, kOrdrsp, AllValues(*opened.Doc)), ReadBytes(kOrdrsp)) << withPar;
  }
}

// A save, then the value put back and saved again over the written file: the
// map of the bytes written places every value, so the original comes back.
TEST(XmlEdits, SecondSaveAfterUndoGivesTheOriginal) {
  if (!fs::exists(kOrdrsp)) GTEST_SKIP() << "no " << kOrdrsp;
  TLoaded loaded({kOrders05Par});
  TOpened opened = Open(loaded, kOrdrsp);
  const std::string original = ReadBytes(kOrdrsp);
  std::vector<TXmlRecordValues> values = AllValues(*opened.Doc);
  const auto first = FieldOf(*opened.Doc, "E2EDK01", "CURCY");
  const auto later = FieldOf(*opened.Doc, "E2EDK01", "BELNR");
  // CURCY becomes longer, so everything after it moves in the written file. BELNR is set to "1".
  // The second save must find both elements at their new places.
  Set(values, first, "EURO-LONGER");
  Set(values, later, "1");
  TScratchFolder folder;
  TXmlSourceMap after;
  const std::string file = folder.Write("saved.xml", Save(opened, kOrdrsp, values, &after));
  // The map is replaced by a copy of the map of the written bytes, because the second save reads
  // the written file, not the original.
  opened.Map = std::make_shared<TXmlSourceMap>(after);
  // opened.Doc was never changed, so AllValues still gives the values as first read, which puts
  // back both the edited values.
  EXPECT_EQ(Save(opened, file, AllValues(*opened.Doc)), original);
}

// Written anew (when the bytes cannot be kept), the file keeps its line end
// and its indentation step.
TEST(XmlEdits, WrittenAnewInTheFilesLayout) {
  if (!fs::exists(kOrdrsp)) GTEST_SKIP() << "no " << kOrdrsp;
  TLoaded loaded({kOrders05Par});
  const TOpened opened = Open(loaded, kOrdrsp);
  // The real file uses CR LF line ends and one tab per indentation level.
  EXPECT_EQ(opened.Map->LineEnd, "\r\n");
  EXPECT_EQ(opened.Map->Indent, "\t");
  std::string out;
  // Writes the whole document anew from its records, with the line end and indent taken from the
  // map, instead of patching the file's bytes.
  WriteIDocXml(
      *opened.Doc, loaded.Types,
      [&out](std::string_view bytes) {
        out += bytes;
        return true;
      },
      opened.Map->LineEnd, opened.Map->Indent);
  size_t lines = 0;
  // Every LF must directly follow a CR.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\n') continue;
    ++lines;
    ASSERT_TRUE(i > 0 && out[i - 1] == '\r') << "a bare LF at byte " << i;
  }
  // More than 50 line ends rules out output that sits on one or a few lines.
  EXPECT_GT(lines, 50u);
  // One tab per nesting level: one tab before IDOC, two before EDI_DC40, three before TABNAM.
  EXPECT_NE(out.find("\r\n\t<IDOC BEGIN=\"1\">\r\n\t\t<EDI_DC40 SEGMENT=\"1\">\r\n\t\t\t<TABNAM>"), std::string::npos);
  TScratchFolder folder;
  // The output must read again with the same number of records.
  const TOpened again = Open(loaded, folder.Write("anew.xml", out));
  EXPECT_EQ(again.Doc->Count(), opened.Doc->Count());
}

// --- small files: empty elements, encodings, refusals

const char* const kSmall =
    "<?xml version=\"1.0\" encoding=\"%s\"?>\r\n<ORDERS05>\r\n\t<IDOC BEGIN=\"1\">\r\n"
    "\t\t<EDI_DC40 SEGMENT=\"1\">\r\n\t\t\t<TABNAM>EDI_DC40</TABNAM>\r\n\t\t\t<IDOCTYP>ORDERS05</IDOCTYP>\r\n"
    "\t\t</EDI_DC40>\r\n\t\t<E1EDK01 SEGMENT=\"1\">\r\n\t\t\t<CURCY/>\r\n\t\t\t<!-- rate "
    "--><WKURS><![CDATA[1.5]]></WKURS>\r\n"
    "\t\t</E1EDK01>\r\n\t</IDOC>\r\n</ORDERS05>\r\n";

// Replaces the single %s in kSmall with the encoding name. kSmall has an empty CURCY tag and a
// WKURS whose value is a CDATA section placed after a comment on the same line.
std::string Small(const char* encoding) {
  std::string text(kSmall);
  text.replace(text.find("%s"), 2, encoding);
  return text;
}

TEST(XmlEdits, SmallFiles) {
  struct TCase {
    const char* name;
    const char* encoding;
    const char* field;
    const char* value;  // null: the field is not listed (its node was removed)
    const char* from;   // the bytes that change
    const char* to;
  };
  const TCase cases[] = {
      {"empty tag filled", "UTF-8", "CURCY", "EUR", "<CURCY/>", "<CURCY>EUR</CURCY>"},
      {"CDATA replaced", "UTF-8", "WKURS", "2", "<![CDATA[1.5]]>", "2"},
      {"non-ASCII in UTF-8", "UTF-8", "CURCY", "\xE2\x82\xAC", "<CURCY/>", "<CURCY>\xE2\x82\xAC</CURCY>"},
      {"non-ASCII in Latin-1", "ISO-8859-1", "CURCY", "\xC3\xA9", "<CURCY/>", "<CURCY>&#233;</CURCY>"},
      // A field whose node was removed is blank.
      {"field removed", "UTF-8", "WKURS", nullptr, "<![CDATA[1.5]]>", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScratchFolder folder;
    const std::string text = Small(c.encoding);
    const std::string file = folder.Write("small.xml", text);
    // No structure file is loaded, so E1EDK01 and its fields are known only from the file itself.
    TLoaded loaded({});
    const TOpened opened = Open(loaded, file);
    std::vector<TXmlRecordValues> values = AllValues(*opened.Doc);
    const auto at = FieldOf(*opened.Doc, "E1EDK01", c.field);
    ASSERT_GE(at.second, 0);
    if (c.value != nullptr) {
      Set(values, at, c.value);
    } else {
      // The entry is dropped instead of set. The element's content, here the whole CDATA section,
      // is then removed, leaving "<WKURS></WKURS>".
      std::erase_if(values[static_cast<size_t>(at.first)].Values, [&](const auto& v) { return v.first == at.second; });
    }
    std::string expected = text;
    // Expected is the input with the first occurrence of from replaced by to.
    expected.replace(expected.find(c.from), std::string(c.from).size(), c.to);
    EXPECT_EQ(Save(opened, file, values), expected);
  }
}

TEST(XmlEdits, RefusedWhenTheBytesCannotBeKept) {
  TScratchFolder folder;
  const std::string text = Small("UTF-8");
  const std::string file = folder.Write("small.xml", text);
  TLoaded loaded({});
  const TOpened opened = Open(loaded, file);
  const auto curcy = FieldOf(*opened.Doc, "E1EDK01", "CURCY");
  // SNDPOR is a field of the control record but has no element in kSmall. The assert checks that
  // the field exists in the record.
  const auto sndpor = FieldOf(*opened.Doc, "EDI_DC40", "SNDPOR");
  ASSERT_GE(sndpor.second, 0);
  struct TCase {
    const char* name;
    std::vector<TXmlRecordValues> values;
    bool changeFile;
    const char* why;
  };
  // Each case lists only one record with one field, and with the flag false.
  const TCase cases[] = {
      {"a value for a field without element",
       {{sndpor.first, false, {{sndpor.second, "X"}}}},
       false,
       "has a value but no element"},
      {"a control character",
       {{curcy.first,
         false,
         {{curcy.second,
           "\x01"
           "A"}}}},
       false,
       "control character"},
      {"the file changed since it was read", {{curcy.first, false, {{curcy.second, "EUR"}}}}, true, "was changed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Appends a blank to the file after it was read. This is the last case, so the earlier cases
    // still see the file unchanged.
    if (c.changeFile) folder.Write("small.xml", text + " ");
    std::string why;
    bool wrote = false;
    EXPECT_FALSE(WriteIDocXmlEdits(
        *opened.Map, file, opened.Doc->CodePage().Internal, c.values,
        [&wrote](std::string_view) { return wrote = true; }, why));
    EXPECT_FALSE(wrote);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace varnel

// The document a save writes, rebuilt from records as read and the values
// edited since, through a fake tree: which positions an edit changes, what a
// value that does not fit does, fields without nodes, the delimiter choices
// and records counted in characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sapsaveidoc_records.h"

namespace varnel {
namespace {

std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

// The test segment Z1TEST: the 63-character header, then TEXT (10), QTY (9,
// three decimals), CNT (5, whole), DAT (date), TIM (time).
constexpr int kText = 6, kQty = 7, kCnt = 8, kDat = 9, kTim = 10;
constexpr size_t kHeader = 63;
struct TValues {
  std::string text = "ORDER";
  std::string qty = "00012.500";
  std::string cnt = "00003";
  std::string dat = "20140305";
  std::string tim = "120500";
};
// `textWidth` is the byte count of TEXT's 10 characters (more in UTF-8).
std::string Line(const TValues& v, size_t textWidth = 10) {
  return Pad("Z1TEST", 30) + "800" + Pad("4711", 16) + "000001" + "000000" + "02" + Pad(v.text, textWidth) +
         Pad(v.qty, 9) + Pad(v.cnt, 5) + Pad(v.dat, 8) + Pad(v.tim, 6);
}

std::unique_ptr<TIDoc> Definitions(bool autoDefine = false) {
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(autoDefine);
  auto def = std::make_unique<TIDocRecord>("Z1TEST", true);
  def->AddField(std::make_unique<TIDocField>("TEXT", 10));
  def->AddField(std::make_unique<TIDocField>("QTY", 9, fkDecimal, 3));
  def->AddField(std::make_unique<TIDocField>("CNT", 5, fkInteger));
  def->AddField(std::make_unique<TIDocField>("DAT", 8, fkDate));
  def->AddField(std::make_unique<TIDocField>("TIM", 6, fkTime));
  set->AddRecord(std::move(def));
  return set;
}

// The tree as the save sees it: segments with their field nodes, each field
// node possibly edited to a canonical value.
class FakeTree : public ISaveSource {
 public:
  struct Field {
    int num;
    std::string name;
    std::string read;
    bool edited = false;
    TEditedValue value;
  };
  struct Segment {
    std::string caption;
    std::string text;
    bool fieldsMade = true;
    std::vector<Field> fields;
    std::vector<std::pair<int, std::string>> unshown;
    bool raw = false;  // the record knows the bytes it was read from: its text
  };
  uint32_t codePage = 1252;
  std::vector<Segment> segments;

  // A segment for `line` with a node for every field of its definition.
  Segment& Add(const std::string& line, TIDoc& definitions, std::string caption = "Z1TEST") {
    const TIDocRecord& def = definitions.FindDefinition("Z1TEST");
    TIDocRecord cut(def.Name(), true, TRecordLayout::FromDefinition(def), line);
    cut.SetCountsCharacters(codePage == 65001);
    Segment& s = segments.emplace_back(Segment{std::move(caption), line, true, {}, {}, false});
    for (int32_t i = 0; i < def.Count(); ++i)
      s.fields.push_back({i, def.FieldName(i), std::string(cut.FieldValue(i)), false, {}});
    return s;
  }
  static void Edit(Segment& s, int num, std::string value, bool valid = true) {
    for (Field& f : s.fields) {
      if (f.num == num) {
        f.edited = true;
        f.value = {std::move(value), valid};
      }
    }
  }

  void SetFileSource(TIDoc& doc) const override {
    doc.CodePage().Internal = codePage;
    doc.CodePage().External = codePage;
  }
  [[nodiscard]] uint32_t CodePage() const override { return codePage; }
  [[nodiscard]] int SegmentCount() const override { return static_cast<int>(segments.size()); }
  [[nodiscard]] std::string_view SegmentCaption(int s) const override { return segments[At(s)].caption; }
  [[nodiscard]] std::string_view SegmentText(int s) const override { return segments[At(s)].text; }
  void SetSegmentRaw(int s, TIDocRecord& record) const override {
    if (segments[At(s)].raw) record.SetRaw(segments[At(s)].text, 0, TLineEnd::Lf);
  }
  [[nodiscard]] bool FieldsMade(int s) const override { return segments[At(s)].fieldsMade; }
  [[nodiscard]] int FieldCount(int s) const override { return static_cast<int>(segments[At(s)].fields.size()); }
  [[nodiscard]] int FieldNum(int s, int f) const override { return Node(s, f).num; }
  [[nodiscard]] std::string_view FieldName(int s, int f) const override { return Node(s, f).name; }
  [[nodiscard]] bool FieldEdited(int s, int f) const override { return Node(s, f).edited; }
  [[nodiscard]] std::string_view FieldValue(int s, int f) const override { return Node(s, f).read; }
  [[nodiscard]] TEditedValue EditedValue(int s, int f, TIDocFieldKind) const override { return Node(s, f).value; }
  [[nodiscard]] std::vector<std::pair<int, std::string>> UnshownEdits(int s) const override {
    return segments[At(s)].unshown;
  }

 private:
  static size_t At(int i) { return static_cast<size_t>(i); }
  [[nodiscard]] const Field& Node(int s, int f) const { return segments[At(s)].fields[At(f)]; }
};

// Rebuilds and writes the document; the file's bytes.
class SaveRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Save(const FakeTree& tree, TIDoc& definitions, const TSaveChoices& choices) {
    const std::unique_ptr<TIDoc> doc =
        RebuildDocument(tree, definitions, choices, [this](const TFieldError& e) { errors.push_back(e); });
    const std::string file = (dir_ / "out.txt").string();
    EXPECT_TRUE(doc->WriteIDocFile(file));
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::vector<TFieldError> errors;
  std::filesystem::path dir_;
};

TEST_F(SaveRecordsTest, AnEditChangesOnlyItsFieldsPositionsInTheFormOfTheValueRead) {
  struct Case {
    const char* name;
    int field;
    TEditedValue value;
    TValues written;
    const char* error;  // "" for none
  };
  const auto with = [](auto change) {
    TValues v;
    change(v);
    return v;
  };
  const Case cases[] = {
      {"text", kText, {"NEW", true}, with([](TValues& v) { v.text = "NEW"; }), ""},
      {"text emptied", kText, {"", true}, with([](TValues& v) { v.text = ""; }), ""},
      {"number keeps zero fill and decimals", kQty, {"7.25", true}, with([](TValues& v) { v.qty = "00007.250"; }), ""},
      {"number emptied", kQty, {"", true}, with([](TValues& v) { v.qty = ""; }), ""},
      {"whole number", kCnt, {"42", true}, with([](TValues& v) { v.cnt = "00042"; }), ""},
      {"date", kDat, {"19991231", true}, with([](TValues& v) { v.dat = "19991231"; }), ""},
      {"time", kTim, {"235958", true}, with([](TValues& v) { v.tim = "235958"; }), ""},
      // A value the field cannot take is told and the value read stays.
      {"whole number with decimals", kCnt, {"4.5", true}, TValues(), "Field CNT '4.5' is not a valid integer value"},
      {"no number", kQty, {"12AB", false}, TValues(), "Field QTY '12AB' is not a valid floating point value"},
      {"no date", kDat, {"morgen", false}, TValues(), "Field DAT 'morgen' is not a valid date"},
      {"no time", kTim, {"noon", false}, TValues(), "Field TIM 'noon' is not a valid time"},
      {"text too long", kText, {"ABCDEFGHIJK", true}, TValues(), "Field TEXT contents too long: [ABCDEFGHIJK]"},
      {"number too long", kQty, {"1234567.5", true}, TValues(), "Field QTY contents too long: [1234567.5]"},
  };
  // Each as the edit of a field node, and as a value given to a field of a
  // segment without nodes, which the tree keeps in the same form.
  for (const bool withoutNodes : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withoutNodes ? ", without nodes" : ""));
      errors.clear();
      auto definitions = Definitions();
      FakeTree tree;
      tree.Add(Line(TValues()), *definitions);
      FakeTree::Segment& edited = tree.Add(Line(TValues()), *definitions);
      if (withoutNodes) {
        edited.fieldsMade = false;
        edited.fields.clear();
        edited.unshown = {{c.field, c.value.Value}};
      } else {
        FakeTree::Edit(edited, c.field, c.value.Value, c.value.Valid);
      }
      const std::string bytes = Save(tree, *definitions, TSaveChoices::ForFile("\r\n"));
      EXPECT_EQ(bytes, Line(TValues()) + "\r\n" + Line(c.written) + "\r\n");
      if (*c.error) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Message, c.error);
        EXPECT_EQ(errors[0].Record, 2);
        EXPECT_EQ(errors[0].Segment, "Z1TEST");
        EXPECT_EQ(errors[0].Field, definitions->FindDefinition("Z1TEST").FieldName(c.field));
      } else {
        EXPECT_TRUE(errors.empty()) << errors[0].Message;
      }
    }
  }
}

TEST_F(SaveRecordsTest, FieldsWithoutNodesKeepTheirValueTakeUnshownEditsOrAreBlankedWhenDeleted) {
  auto definitions = Definitions();
  FakeTree tree;
  // Field nodes never made: all as read, but a value given without a node counts.
  FakeTree::Segment& lazy = tree.Add(Line(TValues()), *definitions);
  lazy.fieldsMade = false;
  lazy.fields.clear();
  lazy.unshown = {{kCnt, "00009"}};
  // QTY's and DAT's nodes deleted: they get the definition's (blank) value.
  FakeTree::Segment& deleted = tree.Add(Line(TValues()), *definitions);
  std::erase_if(deleted.fields, [](const FakeTree::Field& f) { return f.num == kQty || f.num == kDat; });
  // A node with a number the definition does not have is told; the rest is saved.
  FakeTree::Segment& beyond = tree.Add(Line(TValues()), *definitions);
  beyond.fields.push_back({42, "EXTRA", "", false, {}});
  beyond.unshown = {{43, "ignored"}};

  const std::string bytes = Save(tree, *definitions, TSaveChoices::ForFile("\n"));
  EXPECT_EQ(bytes, Line([] {
                     TValues v;
                     v.cnt = "00009";
                     return v;
                   }()) +
                       "\n" + Line([] {
                         TValues v;
                         v.qty = "";
                         v.dat = "";
                         return v;
                       }()) +
                       "\n" + Line(TValues()) + "\n");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Message,
            "Field EXTRA is number 42 of its segment, but the definition of Z1TEST has only 11 fields");
  EXPECT_EQ(errors[0].Record, 3);
}

TEST_F(SaveRecordsTest, ASegmentWithoutDefinitionStopsTheSaveAtItsRecord) {
  auto definitions = Definitions();
  FakeTree tree;
  // A caption goes on after its name (the control record's type names).
  tree.Add(Line(TValues()), *definitions, "Z1TEST [more]");
  tree.Add(Line(TValues()), *definitions, "Z9UNKNOWN");
  try {
    (void)RebuildDocument(tree, *definitions, TSaveChoices::ForFile("\r\n"));
    FAIL() << "no error";
  } catch (const ESaveRecordError& error) {
    EXPECT_EQ(error.Record(), 2);
    EXPECT_STREQ(error.what(), "Segment Z9UNKNOWN not found");
  }
}

TEST_F(SaveRecordsTest, DelimiterChoices) {
  struct Case {
    const char* delimiter;
    int index;
    const char* shown;
  };
  const Case cases[] = {{"", 0, "<none>"},       {"\r", 1, "<CR>"},     {"\n", 2, "<LF>"}, {"\r\n", 3, "<CR><LF>"},
                        {"\n\r", 4, "<LF><CR>"}, {"\r\r", 0, "<none>"}, {"|", 0, "<none>"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DelimiterChoiceIndex(c.delimiter), c.index) << c.shown;
    EXPECT_EQ(DelimiterNames[static_cast<size_t>(c.index)].Shown, c.shown);
  }
  EXPECT_FALSE(TSaveChoices::ForFile("").UseDelimiter);
  EXPECT_TRUE(TSaveChoices::ForFile("\r").UseDelimiter);

  // Without a delimiter every record is written at its full width, and a
  // record holding text beyond it stops the save; with one it is kept.
  auto definitions = Definitions();
  FakeTree tree;
  tree.Add(Line(TValues()), *definitions);
  EXPECT_EQ(Save(tree, *definitions, TSaveChoices::ForFile("")), Pad(Line(TValues()), 1063));
  const std::string longLine = Pad(Line(TValues()), 1063) + "BEYOND";
  tree.Add(longLine, *definitions).raw = true;
  EXPECT_EQ(Save(tree, *definitions, TSaveChoices::ForFile("\r")), Line(TValues()) + "\r" + longLine + "\r");
  try {
    (void)RebuildDocument(tree, *definitions, TSaveChoices::ForFile(""));
    FAIL() << "no error";
  } catch (const ESaveRecordError& error) {
    EXPECT_EQ(error.Record(), 2);
    EXPECT_NE(std::string(error.what()).find("beyond its width of 1063"), std::string::npos) << error.what();
  }
}

TEST_F(SaveRecordsTest, RecordsOfTheUtf8CodePageAreEditedByCharacterPositions) {
  auto definitions = Definitions();
  FakeTree tree;
  tree.codePage = 65001;
  TValues read;
  read.text = "\xC3\x84RGER\xE2\x82\xAC";  // "ÄRGER€": 6 characters, 9 bytes
  const size_t textBytes = 10 + 3;
  FakeTree::Segment& s = tree.Add(Line(read, textBytes), *definitions);
  ASSERT_EQ(s.fields[kText].read, read.text);
  FakeTree::Edit(s, kQty, "7.25");
  TValues written = read;
  written.qty = "00007.250";
  EXPECT_EQ(Save(tree, *definitions, TSaveChoices::ForFile("\n")), Line(written, textBytes) + "\n");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Line(written, textBytes).size(), kHeader + textBytes + 28);
}

}  // namespace
}  // namespace varnel

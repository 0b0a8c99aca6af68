// Reading IDoc flat files: record windows, delimiters, names, conversion.
#include <gtest/gtest.h>
#include <unistd.h>  // truncate

#include "sapdef.h"
#include "testutil.h"
#include "textarena.h"

namespace varnel {
namespace {

using test::ControlLine;
using test::DataLine;
using test::Pad;

const std::string CRLF = "\r\n";
const std::string C = ControlLine("0000000000123456");
const std::string D1 = DataLine("E2EDL20002", Pad("0080001234", 10) + "00000000012.500" + "  20140301");
const std::string D2 = DataLine("E2EDK14", "006ORG-4711");

struct ReaderCase {
  const char* title;
  std::string bytes;
  bool autoDefine;
  std::vector<std::string> names;  // record names in order
  std::string docDelimiter;        // the file's own; the set's stays CR LF
  std::string error;               // expected message, empty for none
};

std::vector<ReaderCase> Cases() {
  const std::string d700 = DataLine("E2EDL20002", "0080001234", 700);
  return {
      {"CR LF", C + CRLF + D1 + CRLF + D2 + CRLF, true, {"EDI_DC40", "E2EDL20002", "E2EDK14"}, CRLF, ""},
      {"CR LF with one more at the end",
       C + CRLF + D1 + CRLF + D2 + CRLF + CRLF,
       true,
       {"EDI_DC40", "E2EDL20002", "E2EDK14"},
       CRLF,
       ""},
      {"LF", C + "\n" + D1 + "\n" + D2 + "\n", true, {"EDI_DC40", "E2EDL20002", "E2EDK14"}, "\n", ""},
      {"no delimiter", C + D1 + D2, true, {"EDI_DC40", "E2EDL20002", "E2EDK14"}, "", ""},
      {"two IDocs fixed-length",
       C + D1 + ControlLine("0000000000999999") + D2,
       true,
       {"EDI_DC40", "E2EDL20002", "EDI_DC40", "E2EDK14"},
       "",
       ""},
      {"trimmed lines",
       std::string(TrimRightControl(C)) + CRLF + std::string(TrimRightControl(D1)) + CRLF,
       true,
       {"EDI_DC40", "E2EDL20002"},
       CRLF,
       ""},
      {"short and long data lines",
       C + CRLF + d700 + CRLF + DataLine("E2EDK14", "006ORG", 1100) + CRLF,
       true,
       {"EDI_DC40", "E2EDL20002", "E2EDK14"},
       CRLF,
       ""},
      {"blank line with AutoDefine", C + CRLF + CRLF + D2 + CRLF, true, {"EDI_DC40", "", "E2EDK14"}, CRLF, ""},
      {"blank line without AutoDefine", C + CRLF + CRLF + D2 + CRLF, false, {}, CRLF, "Segment  not found"},
      {"LF CR", C + "\n\r" + D1 + "\n\r" + D2 + "\n\r", true, {"EDI_DC40", "E2EDL20002", "E2EDK14"}, "\n\r", ""},
      {"CR", C + "\r" + D1 + "\r", true, {"EDI_DC40", "E2EDL20002"}, "\r", ""},
      {"unknown segment with AutoDefine",
       C + CRLF + DataLine("Z1UNKNOWN", "XYZ") + CRLF,
       true,
       {"EDI_DC40", "Z1UNKNOWN"},
       CRLF,
       ""},
      {"unknown segment without AutoDefine",
       C + CRLF + DataLine("Z1UNKNOWN", "XYZ") + CRLF,
       false,
       {},
       CRLF,
       "Segment Z1UNKNOWN not found"},
      {"other version of a segment",
       C + CRLF + DataLine("E2EDL20003", "X") + CRLF,
       false,
       {"EDI_DC40", "E2EDL20002"},
       CRLF,
       ""},
      {"control line padded to 1063", Pad(C, 1063) + CRLF + D2 + "\n", true, {"EDI_DC40", "", "E2EDK14"}, "\n", ""},
      {"empty file", "", true, {}, "", ""},
      {"65 bytes", std::string(65, 'x'), true, {}, "", ""},
  };
}

TEST(ReaderTest, RecordWindowsAndDelimiters) {
  test::TScratchFolder dir;
  for (const ReaderCase& c : Cases()) {
    SCOPED_TRACE(c.title);
    auto set = test::MakeSet(c.autoDefine);
    const std::string file = dir.Write("case.txt", c.bytes);
    std::unique_ptr<TIDoc> doc;
    try {
      doc = set->ReadIDocFile(file);
    } catch (const EVarnelError& e) {
      EXPECT_EQ(e.what(), c.error);
      continue;
    }
    ASSERT_TRUE(c.error.empty()) << "expected " << c.error;
    std::vector<std::string> names;
    for (int32_t i = 0; i < doc->Count(); ++i) names.push_back(doc->Records(i).Name());
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(doc->Delimiter(), c.docDelimiter);
    EXPECT_EQ(set->Delimiter(), CRLF);
    EXPECT_FALSE(doc->UseDelimiter());
  }
}

TEST(ReaderTest, FieldsAreCutFromTheRecordText) {
  test::TScratchFolder dir;
  auto set = test::MakeSet(true);
  const std::string d700 = DataLine("E2EDL20002", "0080001234", 700);
  const std::string d1100 = DataLine("E2EDL20002", "0080005678" + std::string(625, ' ') + "LASTVALUE1", 1063) + "EXTRA";
  auto doc = set->ReadIDocFile(
      dir.Write("f.txt", C + CRLF + D1 + CRLF + d700 + CRLF + d1100 + CRLF + DataLine("E2EDL20003", "X") + CRLF));
  ASSERT_EQ(doc->Count(), 5);
  TIDocRecord& control = doc->Records(0);
  EXPECT_FALSE(control.IsDataRecord());
  EXPECT_EQ(control.FieldByName("DOCNUM").Value(), "0000000000123456");
  EXPECT_EQ(control.FieldByName("CREDAT").AsDate(), 41699.0);
  TIDocRecord& r1 = doc->Records(1);
  EXPECT_TRUE(r1.IsDataRecord());
  EXPECT_EQ(r1.FieldValue(0), "E2EDL20002");
  EXPECT_EQ(r1.FieldValue(6), "0080001234");
  EXPECT_DOUBLE_EQ(r1.Fields(7).AsFloat(), 12.5);
  EXPECT_EQ(r1.Fields(7).Value(), "00000000012.500");
  EXPECT_EQ(r1.Fields(8).AsDate(), 41699.0);
  EXPECT_EQ(r1.Fields(8).Description(), "");      // descriptions are not carried over
  EXPECT_EQ(doc->Records(2).FieldValue(10), "");  // beyond the 700 characters read
  EXPECT_EQ(doc->Records(3).FieldValue(10), "LASTVALUE1");
  EXPECT_EQ(doc->Records(3).FieldValue(6), "0080005678");
  // Named after the definition, the file's own name stays in SEGNAM.
  EXPECT_EQ(doc->Records(4).Name(), "E2EDL20002");
  EXPECT_EQ(doc->Records(4).FieldValue(0), "E2EDL20003");
  // The generic definition keeps positions 64 to 1063 in SDATA.
  auto doc2 = set->ReadIDocFile(
      dir.Write("g.txt", C + CRLF + DataLine("Z1UNKNOWN", "XYZ" + std::string(996, ' ') + "E") + CRLF));
  ASSERT_EQ(doc2->Count(), 2);
  EXPECT_EQ(doc2->Records(1).Count(), 7);
  EXPECT_EQ(doc2->Records(1).FieldValue(6), "XYZ" + std::string(996, ' ') + "E");
}

TEST(ReaderTest, ProgressReportsBytesPerRecord) {
  test::TScratchFolder dir;
  struct Case {
    std::string bytes;
    std::vector<std::pair<int64_t, int64_t>> calls;
  } cases[] = {
      {C + CRLF + D1 + CRLF + D2 + CRLF, {{-1, 2656}, {526, -1}, {1065, -1}, {1065, -1}}},
      // A later control record in a fixed-length file is reported at 1063, then stepped back.
      {C + D1 + ControlLine("1") + D2, {{-1, 3174}, {524, -1}, {1063, -1}, {1063, -1}, {524, -1}}},
  };
  for (const Case& c : cases) {
    auto set = test::MakeSet();
    std::vector<std::pair<int64_t, int64_t>> calls;
    set->SetOnReadProgress([&](int64_t s, int64_t t) { calls.emplace_back(s, t); });
    (void)set->ReadIDocFile(dir.Write("p.txt", c.bytes));
    EXPECT_EQ(calls, c.calls);
  }
  auto set = test::MakeSet();
  std::vector<std::pair<int64_t, int64_t>> calls;
  set->SetOnReadProgress([&](int64_t s, int64_t t) { calls.emplace_back(s, t); });
  for (const std::string& path : {dir.File("missing.txt"), dir.File("")}) {
    calls.clear();
    auto doc = set->ReadIDocFile(path);
    EXPECT_EQ(doc->Count(), 0);
    EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{-1, -1}}));
  }
}

TEST(ReaderTest, FixedLengthSecondControlRecordValues) {
  test::TScratchFolder dir;
  auto set = test::MakeSet();
  auto doc = set->ReadIDocFile(dir.Write("f.txt", C + D1 + ControlLine("0000000000999999") + D2));
  ASSERT_EQ(doc->Count(), 4);
  EXPECT_EQ(doc->Records(2).FieldByName("DOCNUM").Value(), "0000000000999999");
  EXPECT_EQ(doc->Records(3).FieldValue(6), "006");
  EXPECT_EQ(doc->Records(3).FieldValue(7), "ORG-4711");
}

TEST(ReaderTest, MixedLineEndsJoinAnLfLineWithTheNext) {
  test::TScratchFolder dir;
  auto set = test::MakeSet();
  const std::string shortLine = DataLine("E2EDK14", "001A", 100);
  auto doc =
      set->ReadIDocFile(dir.Write("m.txt", C + CRLF + shortLine + "\n" + DataLine("E2EDK14", "002B", 100) + CRLF));
  // The LF line and the next one form one record: the next line is no record of its own.
  ASSERT_EQ(doc->Count(), 2);
  EXPECT_EQ(set->Delimiter(), CRLF);
}

TEST(ReaderTest, ConvertsFromTheIDocCodePage) {
  test::TScratchFolder dir;
  auto set = test::MakeSet();
  set->CodePage().External = 850;
  set->CodePage().Internal = 1252;
  const std::string data = "006M\x81nchen";
  auto doc = set->ReadIDocFile(dir.Write(
      "cp.txt", C + CRLF + DataLine("E2EDK14", data) + CRLF + DataLine("E2EDK14", std::string("007AB\0CD", 8)) + CRLF));
  ASSERT_EQ(doc->Count(), 3);
  EXPECT_EQ(doc->Records(1).FieldValue(7), "M\xFCnchen");
  // A zero byte blanks the rest of the record when code pages differ.
  EXPECT_EQ(doc->Records(2).FieldValue(7), "AB");

  set->CodePage().External = 1252;
  auto same = set->ReadIDocFile(dir.Write("cp2.txt", C + CRLF + DataLine("E2EDK14", data) + CRLF));
  EXPECT_EQ(same->Records(1).FieldValue(7), "M\x81nchen");
}

TEST(ReaderTest, FoldersAndPipesReadAsUnopenable) {
  test::TScratchFolder dir;
  auto set = test::MakeSet();
  EXPECT_EQ(set->ReadIDocFile(dir.File(".."))->Count(), 0);
#ifndef _WIN32  // named pipes in the file system
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(set->ReadIDocFile(fifo)->Count(), 0);
#endif
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// A file that ends before the size it had when the read began (cut while it
// was read) gives a document marked incomplete, without what followed; one
// read to its end is complete and keeps the line ends after its last record.
TEST(ReaderTest, ReadThatEndsEarlyIsMarkedIncomplete) {
  test::TScratchFolder dir;
  std::string bytes = test::ControlLine("1") + "\n";
  while (bytes.size() < (size_t{12} << 20)) bytes += test::DataLine("E2EDK14", "006ORG") + "\n";
  const std::string path = dir.Write("big.txt", bytes + "\n\n");
  auto set = test::MakeSet();
  auto whole = set->ReadIDocFile(path);
  EXPECT_TRUE(whole->Complete());
  EXPECT_EQ(whole->Trailing(), "\n\n");
  bool cut = false;
  set->SetOnReadProgress([&](int64_t step, int64_t) {
    if (step > 0 && !cut) {
      cut = true;
      ASSERT_EQ(truncate(path.c_str(), 6 << 20), 0);
    }
  });
  auto part = set->ReadIDocFile(path);
  EXPECT_FALSE(part->Complete());
  EXPECT_LT(part->Count(), whole->Count());
  EXPECT_EQ(part->Trailing(), "");
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// What a test keeps of a record: copies of its texts and values, and its name
// by address (a sink's record names must outlive the read).
struct TKeptRecord {
  const std::string* name;
  std::string nameText;
  bool dataRecord;
  std::string text, raw;
  int32_t padding;
  TLineEnd lineEnd;
  std::vector<std::string> values;
  static TKeptRecord Of(const TIDocRecord& r) {
    TKeptRecord kept{
        &r.Name(),   r.Name(), r.IsDataRecord(), std::string(r.SourceText()), std::string(r.RawText()), r.RawPadding(),
        r.LineEnd(), {}};
    for (int32_t i = 0; i < r.Count(); ++i) kept.values.emplace_back(r.FieldValue(i));
    return kept;
  }
};

class TKeepingSink : public TRecordSink {
 public:
  void Begin(const TIDoc& /*doc*/) override {
    ++begins;
    records.clear();
  }
  void Take(const TIDocRecord& record, int64_t index) override {
    EXPECT_EQ(index, static_cast<int64_t>(records.size()));
    records.push_back(TKeptRecord::Of(record));
  }
  int begins = 0;
  std::vector<TKeptRecord> records;
};

// A read into a sink hands over the records a document would keep, with the
// same texts, bytes, line ends and values, and leaves the same document
// around them: for every record window case, a file read again as UTF-8,
// converted code pages, random bytes and a file that cannot be opened.
TEST(ReaderTest, SinkTakesTheRecordsADocumentKeeps) {
  test::TScratchFolder dir;
  struct Extra {
    const char* title;
    std::string bytes;
    uint32_t external, internal;
    int begins;
  };
  std::string random(200000, '\0');
  uint32_t x = 12345;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 23);
  std::vector<Extra> extras = {
      {"UTF-8 read again", C + "\n" + DataLine("E2EDK14", "006M\xC3\xBCnchen") + "\n", 0, 0, 2},
      {"code pages converted", C + "\n" + DataLine("E2EDK14", "006M\x81nchen") + "\n", 850, 1252, 1},
      {"random bytes", random, 1252, 1252, 1},
  };
  for (const ReaderCase& c : Cases()) extras.push_back({c.title, c.bytes, 1252, 1252, 1});
  for (const Extra& c : extras) {
    SCOPED_TRACE(c.title);
    const std::string file = dir.Write("sink.txt", c.bytes);
    auto keptSet = test::MakeSet();
    auto sinkSet = test::MakeSet();
    for (TIDoc* set : {keptSet.get(), sinkSet.get()}) {
      set->CodePage().External = c.external;
      set->CodePage().Internal = c.internal;
    }
    const auto kept = keptSet->ReadIDocFile(file);
    TKeepingSink sink;
    const auto around = sinkSet->ReadIDocFile(file, sink);
    EXPECT_EQ(sink.begins, c.begins);
    EXPECT_EQ(around->Count(), 0);
    ASSERT_EQ(sink.records.size(), static_cast<size_t>(kept->Count()));
    for (size_t i = 0; i < sink.records.size(); ++i) {
      const TKeptRecord want = TKeptRecord::Of(kept->Records(static_cast<int32_t>(i)));
      const TKeptRecord& got = sink.records[i];
      ASSERT_EQ(*got.name, want.nameText) << "record " << i;
      EXPECT_EQ(got.dataRecord, want.dataRecord);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.raw, want.raw);
      EXPECT_EQ(got.padding, want.padding);
      EXPECT_EQ(got.lineEnd, want.lineEnd);
      EXPECT_EQ(got.values, want.values);
    }
    EXPECT_EQ(around->Delimiter(), kept->Delimiter());
    EXPECT_EQ(around->Leading(), kept->Leading());
    EXPECT_EQ(around->Trailing(), kept->Trailing());
    EXPECT_EQ(around->Complete(), kept->Complete());
    EXPECT_EQ(around->LacksControlRecord(), kept->LacksControlRecord());
    EXPECT_EQ(around->CutShort().Record, kept->CutShort().Record);
    EXPECT_EQ(around->CutShort().Chars, kept->CutShort().Chars);
    EXPECT_EQ(around->ReadAsUtf8(), kept->ReadAsUtf8());
    EXPECT_EQ(around->CodePage().External, kept->CodePage().External);
  }
  TKeepingSink none;
  EXPECT_EQ(test::MakeSet()->ReadIDocFile(dir.File("missing.txt"), none)->Count(), 0);
  EXPECT_EQ(none.begins, 1);
  EXPECT_TRUE(none.records.empty());
}

// A file without delimiters whose last record ends before its width was cut
// there; a delimited file's last line says nothing of the kind.
TEST(ReaderTest, ARecordCutShortByTheEndOfTheFileIsTold) {
  test::TScratchFolder dir;
  const std::string control = Pad(C, 524);
  const std::string data = Pad(D1, 1063);
  const std::string utf8 = Pad(DataLine("E2EDK14", "006M\xC3\xBCnchen"), 1064);  // 1063 characters
  struct TCase {
    const char* title;
    std::string bytes;
    int64_t record;  // -1: none cut short
    int64_t chars;
    int64_t width;
    const char* notice;
  } cases[] = {
      {"whole records", control + data + data, -1, 0, 0, ""},
      {"data record cut", control + data + data.substr(0, 300), 2, 300, 1063,
       "Record 3 (E2EDL20002) is cut short: the file ends after 300 of its 1063 characters"},
      {"control record cut", control.substr(0, 200), 0, 200, 524,
       "Record 1 (EDI_DC40) is cut short: the file ends after 200 of its 524 characters"},
      {"characters of UTF-8 counted", control + utf8.substr(0, 1000), 1, 999, 1063, ""},
      {"UTF-8 record whole", control + utf8, -1, 0, 0, ""},
      {"last line of a delimited file", C + "\n" + D1.substr(0, 300), -1, 0, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    auto set = test::MakeSet();
    const auto doc = set->ReadIDocFile(dir.Write("cut.txt", c.bytes));
    EXPECT_EQ(doc->CutShort().Record, c.record);
    if (c.record < 0) {
      EXPECT_EQ(CutShortNotice(*doc), "");
      continue;
    }
    EXPECT_EQ(doc->CutShort().Chars, c.chars);
    EXPECT_EQ(doc->CutShort().Width, c.width);
    if (*c.notice) {
      EXPECT_EQ(CutShortNotice(*doc), c.notice);
    }
  }
}

// Without kept texts nothing of the records is stored: the text storage stays
// empty while the records handed over carry their texts during the call.
TEST(ReaderTest, SinkWithoutTextsStoresNone) {
  test::TScratchFolder dir;
  std::string bytes = C + "\n";
  for (int i = 0; i < 2000; ++i) bytes += D2 + "\n";
  const std::string file = dir.Write("counted.txt", bytes);
  TKeepingSink sink;
  const auto doc = test::MakeSet()->ReadIDocFile(file, sink, false);
  ASSERT_EQ(sink.records.size(), 2001u);
  EXPECT_EQ(sink.records[1].values[6], "006");  // QUALF after the six header fields
  EXPECT_EQ(sink.records.back().raw, std::string(TrimRightControl(D2)));
  EXPECT_EQ(doc->TextStorage()->BytesReserved(), 0u);
}

}  // namespace
}  // namespace varnel

// Writing IDoc flat files: widths, delimiters, conversion, failures.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#endif

#include "sapdef.h"
#include "testutil.h"

namespace varnel {
namespace {

using test::ReadBytes;
using test::TScratchFolder;

// The built-in style control record (524) and one data record of 363 characters.
std::unique_ptr<TIDoc> SmallDocument() {
  // Builds a two-record document: an EDI_DC40 control record filled from the test set's
  // definition, and an E2EDK14 data record whose three added fields take indexes 6 to 8, after the
  // six the record already has; 63 header characters plus 3 + 5 + 292 give the 363.
  auto set = test::MakeSet();
  auto doc = TIDoc::Create();
  auto control = std::make_unique<TIDocRecord>("EDI_DC40", false);
  control->Assign(set->FindDefinition("EDI_DC40"));
  control->FieldByName("TABNAM").SetValue("EDI_DC40");
  control->FieldByName("DOCNUM").SetValue("42");
  doc->AddRecord(std::move(control));
  auto data = std::make_unique<TIDocRecord>("E2EDK14", true);
  data->AddField(std::make_unique<TIDocField>("QUALF", 3));
  data->AddField(std::make_unique<TIDocField>("AB", 5));
  data->AddField(std::make_unique<TIDocField>("REST", 292));
  data->Fields(6).SetValue("006");
  data->Fields(7).SetValue("AB");
  data->Fields(8).SetValue("Z");
  doc->AddRecord(std::move(data));
  return doc;
}

// The "none" case still sets a CR LF delimiter, to show that it is ignored when delimiters are
// off; without them the data record is padded to 1063 characters.
TEST(WriterTest, SizesAndBytesPerDelimiter) {
  TScratchFolder dir;
  struct Case {
    const char* title;
    bool use;
    std::string delimiter;
    size_t size;
  } cases[] = {
      {"CR LF", true, "\r\n", 524 + 2 + 363 + 2}, {"LF", true, "\n", 524 + 1 + 363 + 1},
      {"CR", true, "\r", 524 + 1 + 363 + 1},      {"LF CR", true, "\n\r", 524 + 2 + 363 + 2},
      {"none", false, "\r\n", 524 + 1063},        {"empty delimiter", true, "", 524 + 363},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto doc = SmallDocument();
    doc->SetUseDelimiter(c.use);
    doc->SetDelimiter(c.delimiter);
    const std::string file = dir.File("out.txt");
    ASSERT_TRUE(doc->WriteIDocFile(file));
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 13), "EDI_DC40     ");
    // The data record starts right after the 524 control characters and the delimiter, if one is
    // used; for "none" it is 524, whatever the delimiter holds.
    const size_t second = 524 + (c.use ? c.delimiter.size() : 0);
    // At 63 the data record's own fields start: "006", then "AB" padded to 5, then the start of
    // "Z" padded to 292.
    EXPECT_EQ(bytes.substr(second + 63, 11), "006AB   Z  ");
    if (c.use) {
      // The file ends with the delimiter, so the last record is followed by one too.
      EXPECT_EQ(bytes.substr(bytes.size() - c.delimiter.size()), c.delimiter);
    } else {
      // With no delimiter the padding runs to the end, so the last non-blank byte is the 'Z' at 63
      // + 3 + 5 into the data record.
      EXPECT_EQ(bytes.find_last_not_of(' '), second + 63 + 8);
    }
  }
}

TEST(WriterTest, EmptyDocumentAndProgress) {
  TScratchFolder dir;
  auto doc = TIDoc::Create();
  std::vector<std::pair<int64_t, int64_t>> calls;
  // The progress callback gets a start call of (-1, number of records), then (1, -1) once per
  // record; an empty document gets only (-1, 0).
  doc->SetOnWriteProgress([&](int64_t s, int64_t t) { calls.emplace_back(s, t); });
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("empty.txt")));
  EXPECT_EQ(ReadBytes(dir.File("empty.txt")), "");
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{-1, 0}}));

  auto small = SmallDocument();
  calls.clear();
  small->SetOnWriteProgress([&](int64_t s, int64_t t) { calls.emplace_back(s, t); });
  ASSERT_TRUE(small->WriteIDocFile(dir.File("small.txt")));
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{-1, 2}, {1, -1}, {1, -1}}));

  // A file that cannot be created: false, no progress call, nothing left behind.
  calls.clear();
  EXPECT_FALSE(small->WriteIDocFile(dir.File("no/such/folder/x.txt")));
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(small->WriteIDocFile(dir.File("")));  // the folder itself
}

// Every delimiter a user can pick reads back as written: the same delimiter,
// the same values (LF CR once read as LF gave every record a leading CR).
TEST(WriterTest, RoundTripThroughTheReader) {
  TScratchFolder dir;
  // Each selectable delimiter, the empty one included, goes through a read, a write and a second
  // read, using a fresh set for the read-back.
  for (const TDelimiterName& name : DelimiterNames) {
    const std::string delimiter(name.Text);
    auto set = test::MakeSet();
    const std::string source =
        test::ControlLine("0000000000123456") + "\n" +
        test::DataLine("E2EDL20002", test::Pad("0080001234", 10) + "00000000012.500" + "20140301") + "\n" +
        test::DataLine("Z1CUSTOM", "FREE TEXT") + "\n";
    auto doc = set->ReadIDocFile(dir.Write("in.txt", source));
    // An empty delimiter stands for writing with no delimiter at all.
    doc->SetUseDelimiter(!delimiter.empty());
    doc->SetDelimiter(delimiter);
    ASSERT_TRUE(doc->WriteIDocFile(dir.File("out.txt")));
    auto set2 = test::MakeSet();
    auto back = set2->ReadIDocFile(dir.File("out.txt"));
    SCOPED_TRACE(name.Shown);
    // The reader finds the delimiter itself, so this checks that it recognises the one just
    // written.
    EXPECT_EQ(back->Delimiter(), delimiter);
    ASSERT_EQ(back->Count(), doc->Count());
    for (int32_t r = 0; r < doc->Count(); ++r) {
      ASSERT_EQ(back->Records(r).Count(), doc->Records(r).Count());
      for (int32_t f = 0; f < doc->Records(r).Count(); ++f)
        EXPECT_EQ(back->Records(r).FieldValue(f), doc->Records(r).FieldValue(f)) << r << "/" << f;
    }
  }
}

TEST(WriterTest, ConvertsToTheIDocCodePage) {
  TScratchFolder dir;
  auto doc = TIDoc::Create();
  // 0xFC is ü in the internal page 1252 and 0x81 in the external page 850, so the written byte
  // shows that the conversion ran.
  doc->CodePage().Internal = 1252;
  doc->CodePage().External = 850;
  auto data = std::make_unique<TIDocRecord>("E2EDK14", true);
  data->AddField(std::make_unique<TIDocField>("CITY", 7));
  data->Fields(6).SetValue("M\xFCnchen");
  doc->AddRecord(std::move(data));
  doc->SetUseDelimiter(true);
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("cp.txt")));
  // Offset 63 skips the record header; "München" fills all 7 of CITY with no padding, and the CR
  // LF after it is the delimiter used when none was set.
  EXPECT_EQ(ReadBytes(dir.File("cp.txt")).substr(63), "M\x81nchen\r\n");
}

TEST(WriterTest, EditedValuesOfReadRecordsAreWritten) {
  TScratchFolder dir;
  auto set = test::MakeSet();
  auto doc = set->ReadIDocFile(
      dir.Write("in.txt", test::ControlLine("1") + "\n" + test::DataLine("E2EDK14", "006OLD") + "\n"));
  // Offset 525 is the control record plus its one LF; ORGID follows QUALF "006", and "NEW" is
  // padded with a blank.
  doc->Records(1).FieldByName("ORGID").SetValue("NEW");
  doc->SetUseDelimiter(true);
  doc->SetDelimiter("\n");
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("out.txt")));
  const std::string out = ReadBytes(dir.File("out.txt"));
  EXPECT_EQ(out.substr(525 + 63, 7), "006NEW ");
}

// A record read is written back with every byte it was read with, control
// characters included; a changed field is written padded, so that control
// characters at the end of its new value become blanks.
TEST(WriterTest, ControlCharactersStayUnlessTheFieldChanges) {
  TScratchFolder dir;
  auto set = test::MakeSet();
  // The four-character copy of "ORG\t" keeps the tab, so both the QUALF and ORGID fields carry a
  // control character.
  const std::string data = "0\t6" + std::string("ORG\t", 4);
  auto doc =
      set->ReadIDocFile(dir.Write("in.txt", test::ControlLine("1") + "\n" + test::DataLine("E2EDK14", data) + "\n"));
  doc->SetUseDelimiter(true);
  doc->SetDelimiter("\n");
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("out.txt")));
  EXPECT_EQ(ReadBytes(dir.File("out.txt")).substr(525 + 63, 7), "0\t6ORG\t");

  TIDocRecord& record = doc->Records(1);
  record.Fields(record.IndexOfField("ORGID")).SetValue("NEW\t");
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("out.txt")));
  EXPECT_EQ(ReadBytes(dir.File("out.txt")).substr(525 + 63, 7), "0\t6NEW ");
}

#ifndef _WIN32  // a child process with a file size limit; POSIX file modes
// A write that fails half-way (the file size limit here) reports false and
// leaves the existing file as it was.
TEST(WriterTest, FailedWriteKeepsTheOriginal) {
  TScratchFolder dir;
  const std::string target = dir.Write("target.txt", "ORIGINAL CONTENT");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child, so the writer's own failure path runs.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below 100 records of 1000 characters each.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto doc = TIDoc::Create();
    for (int i = 0; i < 100; ++i) {
      auto r = std::make_unique<TIDocRecord>("E2EDK14", true);
      r->AddField(std::make_unique<TIDocField>("SDATA", 1000));
      doc->AddRecord(std::move(r));
    }
    // _exit leaves the child without running the test framework's teardown; exit code 1 means
    // WriteIDocFile returned false.
    _exit(doc->WriteIDocFile(target) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal would not count as having exited.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "a failed write was reported as success";
  EXPECT_EQ(ReadBytes(target), "ORIGINAL CONTENT");
  size_t files = 0;
  // Only the target may remain in the scratch folder; any other entry is a leftover temporary
  // file.
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(target).parent_path())) (void)e, ++files;
  EXPECT_EQ(files, 1u) << "temporary file left behind";
}

TEST(WriterTest, KeepsPermissionsOfTheReplacedFile) {
  TScratchFolder dir;
  const std::string target = dir.Write("perm.txt", "old");
  // The write replaces the file, and the replacement must get the old file's 0640 permission bits,
  // compared without the file type bits.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(SmallDocument()->WriteIDocFile(target));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

#endif
}  // namespace
}  // namespace varnel

// Saving changes exactly what was changed: real files from other systems, read
// with their structure files or the built-in definitions, written back with
// their own delimiter are the same bytes; one edited field changes only its
// own bytes; another delimiter changes only the delimiters.
#include <gtest/gtest.h>

#include <filesystem>

#include "builtins.h"
#include "definitionset.h"
#include "inifile.h"
#include "sapdef.h"
#include "scratchfolder.h"
#include "utf8text.h"

namespace varnel {
namespace {

struct TRealFile {
  const char* file;                   // below the real data folder ("examples/..." for ours)
  std::vector<const char*> parFiles;  // none: the built-in definitions
  uint32_t codePage;                  // both code pages (0: the default)
};

const std::vector<TRealFile>& RealFiles() {
  static const std::vector<TRealFile> files = {
      {"examples/DESADV_sample.txt", {}, 0},
      {"examples/ORDERS.idoc", {"examples/ORDERS01.par"}, 0},
      {"sapidoc/ORDERS.idoc", {"sapidoc/ORDERS01.par"}, 0},
      {"sapidoc/ORDERS.idoc", {}, 1252},
      {"rs-wwidocs/out_IDOC0000002382843157.txt", {"go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"}, 65001},
      {"rs-wwidocs/out_IDOC0000002382843157.txt", {}, 0},
      {"rs-wwidocs/out_IDOC0000003073898324.txt", {"go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"}, 0},
      {"rs-wwidocs/out_IDOC0000003073899750.txt", {"go-idoc2txt/delfor02.par"}, 0},
      {"rs-wwidocs/rivian_delfor02_wf7328346.txt", {"go-idoc2txt/delfor02.par"}, 0},
      {"odoo-edi/chocolate.txt", {"odoo-edi/matmas01.par"}, 65001},
      {"bots-plugins/ORDERS01005.idoc", {"sapidoc/ORDERS01.par"}, 0},
      {"bots-plugins/WP_PLU003.idoc", {}, 0},
      {"erpl-idoc/flight.idoc", {}, 0},
      {"erpl-idoc/truncated.idoc", {}, 0},
  };
  return files;
}

std::string PathOf(const std::string& name) {
  if (name.rfind("examples/", 0) == 0) return std::string(VARNEL_TEST_DATA_DIR) + "/../../" + name;
  // The licensed files are kept in the project; the others only beside a checkout.
  if (name.rfind("sapidoc/", 0) == 0) return std::string(VARNEL_SAPIDOC_DIR) + "/" + name.substr(8);
  return std::string(VARNEL_REALDATA_DIR) + "/" + name;
}

std::unique_ptr<TIDoc> MakeSet(const TRealFile& real) {
  std::unique_ptr<TIDoc> set;
  std::vector<std::string> pars;
  for (const char* par : real.parFiles) pars.push_back(PathOf(par));
  BuildDefinitionSet(set, platform::TIniFile("/nonexistent/varnel.ini"), pars, TDefinitionSetHooks{});
  set->CodePage().Internal = real.codePage;
  set->CodePage().External = real.codePage;
  return set;
}

// The files present: the real ones only beside a checkout that has them.
std::vector<TRealFile> Present() {
  std::vector<TRealFile> present;
  for (const TRealFile& real : RealFiles()) {
    bool all = std::filesystem::exists(PathOf(real.file));
    for (const char* par : real.parFiles) all = all && std::filesystem::exists(PathOf(par));
    if (all) present.push_back(real);
  }
  return present;
}

std::string Trace(const TRealFile& real) {
  std::string text = std::string(real.file) + " cp " + std::to_string(real.codePage);
  for (const char* par : real.parFiles) text += std::string(" ") + par;
  return text;
}

TEST(ByteExactTest, SavedWithItsOwnDelimiterTheFileIsTheSame) {
  const auto files = Present();
  ASSERT_GE(files.size(), 3u);
  test::TScratchFolder dir;
  for (const TRealFile& real : files) {
    SCOPED_TRACE(Trace(real));
    auto set = MakeSet(real);
    auto doc = set->ReadIDocFile(PathOf(real.file));
    ASSERT_GT(doc->Count(), 0);
    doc->SetUseDelimiter(true);  // with an empty delimiter: records as read, back to back
    ASSERT_TRUE(doc->WriteIDocFile(dir.File("out")));
    EXPECT_TRUE(test::ReadBytes(dir.File("out")) == test::ReadBytes(PathOf(real.file)));
  }
}

// Where record `r` starts in the file as written back with its own delimiter.
size_t RecordStart(const TIDoc& doc, int32_t r) {
  size_t pos = doc.Leading().size();
  for (int32_t i = 0; i < r; ++i) {
    const TIDocRecord& record = doc.Records(i);
    pos += record.RawText().size() + static_cast<size_t>(record.RawPadding()) + LineEndText(record.LineEnd()).size();
  }
  return pos;
}

TEST(ByteExactTest, OneEditedFieldChangesOnlyItsOwnBytes) {
  test::TScratchFolder dir;
  size_t edited = 0;
  for (const TRealFile& real : Present()) {
    SCOPED_TRACE(Trace(real));
    auto set = MakeSet(real);
    auto doc = set->ReadIDocFile(PathOf(real.file));
    const bool utf8 = (doc->CodePage().External & 0xFFFF) == utf8::CodePage;
    // The last data record's last text field that holds an ASCII value.
    int32_t record = -1;
    int32_t field = -1;
    for (int32_t r = doc->Count() - 1; r >= 0 && record < 0; --r) {
      const TIDocRecord& rec = doc->Records(r);
      if (!rec.IsDataRecord()) continue;
      for (int32_t i = rec.Count() - 1; i >= 6 && field < 0; --i) {
        const std::string_view value = rec.FieldValue(i);
        if (rec.FieldKind(i) == fkText && !value.empty() && utf8::IsAscii(value) &&
            rec.FieldOffset(i) - 1 + value.size() <= utf8::CountChars(rec.RawText())) {
          record = r;
          field = i;
        }
      }
    }
    if (record < 0) continue;  // no data record with such a field (a file cut in its first one)
    ++edited;
    TIDocRecord& rec = doc->Records(record);
    std::string value(rec.FieldValue(field));
    value[0] = value[0] == 'Q' ? 'Z' : 'Q';
    rec.Fields(field).SetValue(value);
    doc->SetUseDelimiter(true);
    ASSERT_TRUE(doc->WriteIDocFile(dir.File("out")));

    const std::string original = test::ReadBytes(PathOf(real.file));
    const std::string written = test::ReadBytes(dir.File("out"));
    ASSERT_EQ(written.size(), original.size());
    std::vector<size_t> differ;
    for (size_t i = 0; i < original.size(); ++i)
      if (original[i] != written[i]) differ.push_back(i);
    const std::string_view raw = rec.RawText();
    const size_t offset = utf8 ? utf8::BytesOfChars(raw, static_cast<size_t>(rec.FieldOffset(field) - 1))
                               : static_cast<size_t>(rec.FieldOffset(field) - 1);
    ASSERT_EQ(differ.size(), 1u);
    EXPECT_EQ(differ[0], RecordStart(*doc, record) + offset);
    EXPECT_EQ(written[differ[0]], value[0]);
  }
  EXPECT_GE(edited + 1, Present().size());
}

TEST(ByteExactTest, AnotherDelimiterChangesOnlyTheDelimiters) {
  test::TScratchFolder dir;
  for (const TRealFile& real : Present()) {
    SCOPED_TRACE(Trace(real));
    auto set = MakeSet(real);
    auto doc = set->ReadIDocFile(PathOf(real.file));
    const std::string own = doc->Delimiter();
    const std::string other = own == "\n" ? "\r\n" : "\n";
    doc->SetUseDelimiter(true);
    doc->SetDelimiter(other);
    ASSERT_TRUE(doc->WriteIDocFile(dir.File("other")));
    auto again = set->ReadIDocFile(dir.File("other"));
    EXPECT_EQ(again->Delimiter(), other);
    ASSERT_EQ(again->Count(), doc->Count());
    for (int32_t r = 0; r < doc->Count(); ++r) {
      EXPECT_EQ(again->Records(r).RawText(), doc->Records(r).RawText()) << "record " << r + 1;
    }
    // ... and back to its own: the same file again, but for a file without
    // delimiters cut short, whose last record now fills its width.
    const TIDocRecord& last = doc->Records(doc->Count() - 1);
    if (own.empty() && last.RawText().size() + static_cast<size_t>(last.RawPadding()) < 1063) continue;
    again->SetUseDelimiter(!own.empty());
    again->SetDelimiter(own);
    ASSERT_TRUE(again->WriteIDocFile(dir.File("back")));
    EXPECT_TRUE(test::ReadBytes(dir.File("back")) == test::ReadBytes(PathOf(real.file)));
  }
}

// Nothing of one file's delimiter carries over to the next file read.
TEST(ByteExactTest, EachFileIsReadWithItsOwnDelimiter) {
  test::TScratchFolder dir;
  const std::string control = "EDI_DC40  100" + std::string(511, ' ');
  const std::string data = "E1TEST                        100" + std::string(30, '0') + "DATA";
  const struct {
    const char* name;
    std::string delimiter;
  } files[] = {
      {"a_lf.txt", "\n"}, {"b_crlf.idoc", "\r\n"}, {"c_none.idoc", ""}, {"d_cr.idoc", "\r"}, {"e_lf.txt", "\n"}};
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  AddBuiltInControlRecord(*set);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string padded = f.delimiter.empty() ? data + std::string(1063 - data.size(), ' ') : data;
    const std::string bytes = control + f.delimiter + padded + f.delimiter + padded + f.delimiter;
    auto doc = set->ReadIDocFile(dir.Write(f.name, bytes));
    EXPECT_EQ(doc->Count(), 3);
    EXPECT_EQ(doc->Delimiter(), f.delimiter);
    EXPECT_EQ(doc->Records(2).RawText(), data);
  }
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// A UTF-8 file with a byte-order mark, larger than one read buffer, with
// blank lines after its last record: written back as it was.
TEST(ByteExactTest, ByteOrderMarkAndLineEndsAfterTheLastRecordOfALargeFile) {
  test::TScratchFolder dir;
  std::string bytes =
      "\xEF\xBB\xBF"
      "EDI_DC40  100" +
      std::string(511, ' ') + "\r\n";
  const std::string data =
      "E1TEST                        1000000000000000042000001000000"
      "02"
      "M\xC3\xBCller";
  while (bytes.size() < (size_t{9} << 20)) bytes += data + "\r\n";
  bytes += "\r\n\r\n";
  const std::string path = dir.Write("bom.txt", bytes);
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  AddBuiltInControlRecord(*set);
  auto doc = set->ReadIDocFile(path);
  EXPECT_TRUE(doc->ReadAsUtf8());
  EXPECT_EQ(doc->Leading(), "\xEF\xBB\xBF");
  doc->SetUseDelimiter(true);
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("out")));
  EXPECT_TRUE(test::ReadBytes(dir.File("out")) == bytes);
}

}  // namespace
}  // namespace varnel

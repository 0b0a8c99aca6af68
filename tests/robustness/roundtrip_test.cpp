// Write-then-read round trips of documents whose last record is short: a
// segment with little or no data of its own, written with a delimiter, makes a
// last line of only a few bytes more than its 63-character header.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "builtins.h"
#include "childrun.h"
#include "sapdef.h"
#include "sapparse.h"

namespace varnel::robust {
namespace {

struct TRoundTrip {
  const char* title;
  int dataLength;  // the segment's own characters after the header
  const char* delimiter;
};

void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << c.title; }

class ShortLastRecord : public ::testing::TestWithParam<TRoundTrip> {};

TEST_P(ShortLastRecord, ReadsBackAsWritten) {
  const TRoundTrip& c = GetParam();
  TScratchFolder dir;
  std::string par = "BEGIN_SEGMENT Z1SHORT\n";
  if (c.dataLength > 0) par += "NAME F\nLENGTH " + std::to_string(c.dataLength) + "\n";
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  TSapParse().ParseFile(dir.Write("short.par", par), *set);
  AddBuiltInControlRecord(*set);

  auto doc = TIDoc::Create();
  doc->SetDelimiter(c.delimiter);
  doc->SetUseDelimiter(*c.delimiter != '\0');
  auto control = std::make_unique<TIDocRecord>("EDI_DC40", false);
  control->Assign(set->FindDefinition("EDI_DC40"));
  control->Fields(0).SetValue("EDI_DC40");
  doc->AddRecord(std::move(control));
  auto record = std::make_unique<TIDocRecord>("Z1SHORT", true);
  record->Assign(set->FindDefinition("Z1SHORT"));
  record->Fields(2).SetValue("0000000000000042");
  if (c.dataLength > 0) record->Fields(6).SetValue("X");
  doc->AddRecord(std::move(record));
  const std::string file = dir.File("out.idoc");
  ASSERT_TRUE(doc->WriteIDocFile(file));

  const auto back = set->ReadIDocFile(file);
  ASSERT_EQ(back->Count(), 2) << "file of " << ReadBytes(file).size() << " bytes";
  const TIDocRecord& last = back->Records(1);
  EXPECT_EQ(last.Name(), "Z1SHORT");
  EXPECT_EQ(last.FieldValue(2), "0000000000000042");
  if (c.dataLength > 0) {
    EXPECT_EQ(last.FieldValue(6), "X");
  }
}

std::string CaseName(const ::testing::TestParamInfo<TRoundTrip>& info) {
  std::string name;
  for (char ch : std::string(info.param.title)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ShortLastRecord,
                         ::testing::Values(TRoundTrip{"1 character, CR LF", 1, "\r\n"},
                                           TRoundTrip{"2 characters, LF", 2, "\n"},
                                           TRoundTrip{"no data, no delimiter", 0, ""},
                                           TRoundTrip{"1 character, no delimiter", 1, ""}),
                         CaseName);

// A last line of 65 bytes or fewer (header, at most one character, delimiter)
// is still a record: the saved document keeps its last segment.
INSTANTIATE_TEST_SUITE_P(LostLastRecord, ShortLastRecord,
                         ::testing::Values(TRoundTrip{"1 character, LF", 1, "\n"},
                                           TRoundTrip{"no data, CR LF", 0, "\r\n"}, TRoundTrip{"no data, LF", 0, "\n"}),
                         CaseName);

}  // namespace
}  // namespace varnel::robust

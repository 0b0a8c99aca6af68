// The record store the window keeps its documents in, filled as the window
// fills it, and the documents the core makes of it: the bytes read come back
// unless values were given, a value given to a field lands in that field's
// positions in the field's form (whether the field has an entry or not), and
// a part of the store makes the same records as the whole.
#include "recordstore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "definitionset.h"
#include "inifile.h"
#include "recordsave.h"
#include "scratchfolder.h"

namespace varnel {
namespace {

using test::ReadBytes;
using test::TScratchFolder;

std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

// Z1TEST: the 63-character header, then TEXT (10), QTY (9, three decimals)
// and DAT (a date); fields 6, 7 and 8.
constexpr uint32_t kText = 6, kQty = 7, kDat = 8;
std::string Line(const std::string& segnum, const std::string& text, const std::string& qty, const std::string& dat) {
  return Pad("Z1TEST", 30) + "800" + Pad("4711", 16) + segnum + "000000" + "02" + Pad(text, 10) + Pad(qty, 9) +
         Pad(dat, 8);
}

std::unique_ptr<TIDoc> Definitions(const TScratchFolder& scratch) {
  std::unique_ptr<TIDoc> set;
  BuildDefinitionSet(set, platform::TIniFile(scratch.File("none.ini")), {}, {});
  auto def = std::make_unique<TIDocRecord>("Z1TEST", true);
  def->AddField(std::make_unique<TIDocField>("TEXT", 10));
  def->AddField(std::make_unique<TIDocField>("QTY", 9, fkDecimal, 3));
  def->AddField(std::make_unique<TIDocField>("DAT", 8, fkDate));
  set->AddRecord(std::move(def));
  return set;
}

// Every segment's entries made later, but the last one's made at once, as
// the window does for a segment it shows.
void Fill(TRecordStore& store, const TIDoc& doc) {
  store.codePage = doc.CodePage().Internal;
  TRecordStoreBuilder builder(store);
  builder.SetSource(doc);
  for (int32_t r = 0; r < doc.Count(); ++r) {
    const TIDocRecord& record = doc.Records(r);
    builder.AddSegment(record);
    builder.SetSegmentCaption(record.Name());
    if (r + 1 < doc.Count() && builder.AddFieldsLater(false)) continue;
    for (int32_t f = 0; f < record.Count(); ++f) builder.AddField(f);
  }
  builder.Finish();
}

std::string Written(const TIDoc& doc, const TScratchFolder& scratch) {
  const std::string file = scratch.File("out.txt");
  EXPECT_TRUE(const_cast<TIDoc&>(doc).WriteIDocFile(file));
  return ReadBytes(file);
}

TEST(RecordStore, MakesTheDocumentReadWithTheValuesGivenInTheirFields) {
  TScratchFolder scratch;
  const std::string control = Pad("EDI_DC40", 10) + "800" + Pad("0000000000004711", 16) + "30";
  const std::vector<std::string> lines = {control, Line("000001", "ORDER", "00012.500", "20140305"),
                                          Line("000002", "SECOND", "00001.000", "20140306"),
                                          Line("000003", "THIRD", "", "")};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  const std::string in = scratch.File("in.txt");
  std::ofstream(in, std::ios::binary) << bytes;
  const std::unique_ptr<TIDoc> set = Definitions(scratch);
  const std::unique_ptr<TIDoc> read = set->ReadIDocFile(in);
  ASSERT_EQ(read->Count(), 4);
  TRecordStore store;
  Fill(store, *read);
  ASSERT_TRUE(store.segments[1].Lazy());
  ASSERT_FALSE(store.segments[3].Lazy());
  const auto make = [&](int first = 0, int count = -1) {
    std::vector<TFieldError> errors;
    auto doc = BuildStoreDocument(store, *set, TSaveChoices::ForFile("\n"),
                                  [&errors](const TFieldError& e) { errors.push_back(e); }, first, count);
    EXPECT_TRUE(errors.empty()) << errors.front().Message;
    return doc;
  };

  // Nothing given: the bytes read.
  EXPECT_EQ(Written(*make(), scratch), bytes);

  // A number to a segment without entries, text beside it, a date to the one
  // with entries, and a value to a field the segment shows no entry for
  // (THIRD's blank QTY): each in its field's positions and form (a number
  // in the layout of the value read, zero-filled where that was blank).
  store.edits.Set(store.segments[1].serial, kQty, "7.25");
  store.edits.Set(store.segments[2].serial, kText, "NEW");
  store.edits.Set(store.segments[3].serial, kDat, "19991231");
  store.edits.Set(store.segments[3].serial, kQty, "-3.5");
  const std::string edited = control + "\n" + Line("000001", "ORDER", "00007.250", "20140305") + "\n" +
                             Line("000002", "NEW", "00001.000", "20140306") + "\n" +
                             Line("000003", "THIRD", "-0003.500", "19991231") + "\n";
  const std::unique_ptr<TIDoc> whole = make();
  EXPECT_EQ(Written(*whole, scratch), edited);

  // Parts make the same records as the whole.
  for (int first = 1; first < 4; ++first) {
    SCOPED_TRACE(first);
    const std::unique_ptr<TIDoc> part = make(first, 1);
    ASSERT_EQ(part->Count(), 1);
    EXPECT_EQ(part->Records(0).FieldValue(static_cast<int32_t>(kQty)),
              whole->Records(first).FieldValue(static_cast<int32_t>(kQty)));
    EXPECT_EQ(part->Records(0).FieldValue(static_cast<int32_t>(kDat)),
              whole->Records(first).FieldValue(static_cast<int32_t>(kDat)));
  }
}

}  // namespace
}  // namespace varnel

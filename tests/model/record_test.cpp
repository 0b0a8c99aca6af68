// Records, definition sets and their lookups.
#include <gtest/gtest.h>

#include "sapdef.h"
#include "testutil.h"

namespace varnel {
namespace {

// Runs f and returns the message of the EVarnelError it throws, or "<no error>" when it returns
// normally; any other exception type passes through, so tests can compare whole messages.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVarnelError& e) {
    return e.what();
  }
  return "<no error>";
}

// A record built with true gets six header fields of its own, with field 0 holding the record
// name.
TEST(RecordTest, DataRecordHasTheHeader) {
  TIDocRecord r("E2EDK14", true);
  ASSERT_EQ(r.Count(), 6);
  EXPECT_EQ(r.TotalLength(), 63);
  // Offsets are 1-based and follow each other, so each offset is the previous offset plus the
  // previous length, e.g. 31 = 1 + 30; the last header field starts at 62 and ends at the total of
  // 63.
  const int32_t offsets[] = {1, 31, 34, 50, 56, 62};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r.Fields(i).Offset(), offsets[i]);
    EXPECT_EQ(r.Fields(i).Index(), i);
  }
  EXPECT_EQ(r.Fields(0).Value(), "E2EDK14");
  r.AddField(std::make_unique<TIDocField>("SDATA", 1000));
  // A field added after the header starts one past the old total (63 + 1 = 64), and the total
  // becomes 63 + 1000 = 1063.
  EXPECT_EQ(r.Fields(6).Offset(), 64);
  EXPECT_EQ(r.TotalLength(), 1063);

  // Built with false, a record gets no header fields at all, so both its count and its length
  // start at zero.
  TIDocRecord control("EDI_DC40", false);
  EXPECT_EQ(control.Count(), 0);
  EXPECT_EQ(control.TotalLength(), 0);

  // Field 0 is 31 - 1 = 30 characters wide, so a longer name overflows it and the constructor
  // throws with that field's name, SEGNAM.
  EXPECT_EQ(ErrorOf([] { TIDocRecord("E2EDK14_THIS_NAME_IS_LONGER_THAN_30", true); }),
            "Field SEGNAM contents too long: [E2EDK14_THIS_NAME_IS_LONGER_THAN_30]");
}

// A record added to a definition set looks fields up through a sorted, case-exact index, while one
// added to a document searches without regard to case.
TEST(RecordTest, FieldLookupIsExactInDefinitionsAndCaseBlindInDocuments) {
  auto set = TIDoc::CreateDefinitionSet();
  TIDocRecord& def = set->AddRecord(std::make_unique<TIDocRecord>("E2EDK14", true));
  EXPECT_TRUE(def.SortedLookup());
  EXPECT_EQ(def.IndexOfField("PSGNUM"), 4);
  EXPECT_EQ(def.IndexOfField("psgnum"), -1);
  EXPECT_EQ(def.IndexOfField("ZZZ"), -1);  // sorts after every name
  EXPECT_EQ(def.IndexOfField("A"), -1);    // sorts before every name
  // Where IndexOfField answers -1, FieldByName throws instead, and the message names the record
  // and the name as given.
  EXPECT_EQ(ErrorOf([&] { (void)def.FieldByName("psgnum"); }), "Field E2EDK14->psgnum not found");
  // The index follows fields added after the first lookup.
  def.AddField(std::make_unique<TIDocField>("QUALF", 3));
  EXPECT_EQ(def.IndexOfField("QUALF"), 6);

  auto doc = TIDoc::Create();
  TIDocRecord& rec = doc->AddRecord(std::make_unique<TIDocRecord>("E2EDK14", true));
  EXPECT_FALSE(rec.SortedLookup());
  EXPECT_EQ(rec.FieldByName("psgnum").Name(), "PSGNUM");

  // A definition without fields answers -1 for any name.
  TIDocRecord& empty = set->AddRecord(std::make_unique<TIDocRecord>("EDI_DC40", false));
  EXPECT_EQ(empty.IndexOfField("TABNAM"), -1);
}

// Lookup of a segment name: a registered name that starts with the requested text matches first,
// and E2EDL20003 still reaches E2EDL20002 although neither name is a prefix of the other.
TEST(RecordTest, FindDefinitionByPrefixThenSegmentType) {
  auto set = TIDoc::CreateDefinitionSet();
  TIDocRecord& k14 = set->AddRecord(std::make_unique<TIDocRecord>("E2EDK14", true));
  TIDocRecord& l20 = set->AddRecord(std::make_unique<TIDocRecord>("E2EDL20002", true));
  EXPECT_EQ(&set->FindDefinition("E2EDL20003"), &l20);
  EXPECT_EQ(&set->FindDefinition("E2EDL20"), &l20);
  EXPECT_EQ(&set->FindDefinition("E2EDK1"), &k14);
  EXPECT_EQ(ErrorOf([&] { (void)set->FindDefinition("E2EDK2"); }), "Segment E2EDK2 not found");
  // The requested name goes into the message verbatim, spaces included.
  EXPECT_EQ(ErrorOf([&] { (void)set->FindDefinition("  "); }), "Segment    not found");
  EXPECT_EQ(set->Count(), 2);

  // With auto-define on, an unknown name gets a generic definition that is registered in the set:
  // the six header fields plus SDATA of 1000. Later lookups return that same object rather than
  // another new one.
  set->SetAutoDefine(true);
  TIDocRecord& z = set->FindDefinition("Z1TEST001");
  EXPECT_EQ(z.Count(), 7);
  EXPECT_EQ(z.Fields(6).Name(), "SDATA");
  EXPECT_EQ(z.Fields(6).Length(), 1000);
  EXPECT_EQ(&set->FindDefinition("Z1TEST001"), &z);
  EXPECT_EQ(set->Count(), 3);
  // A blank name never matches, so each lookup registers another definition.
  (void)set->FindDefinition("");
  (void)set->FindDefinition("");
  EXPECT_EQ(set->Count(), 5);
  // IndexOfName ignores case but wants the whole name, so a mere prefix gives -1.
  EXPECT_EQ(set->IndexOfName("e2edk14"), 0);
  EXPECT_EQ(set->IndexOfName("E2EDK1"), -1);
}

// The lookup goes through a sorted index of the set's names; renaming a
// definition after it was added must be seen, and the first registered
// definition of several with the same prefix wins.
TEST(RecordTest, FindDefinitionFollowsRenamesAndRegistrationOrder) {
  auto set = TIDoc::CreateDefinitionSet();
  TIDocRecord& b = set->AddRecord(std::make_unique<TIDocRecord>("Z1B", true));
  TIDocRecord& a = set->AddRecord(std::make_unique<TIDocRecord>("Z1A", true));
  TIDocRecord& ab = set->AddRecord(std::make_unique<TIDocRecord>("Z1AB", true));
  // "Z1" is a prefix of all three names; Z1B wins because it was registered first, although Z1A
  // and Z1AB sort before it.
  EXPECT_EQ(&set->FindDefinition("Z1"), &b);
  EXPECT_EQ(&set->FindDefinition("Z1A"), &a);
  // After the rename, "Z1A" is a prefix only of Z1AB, and "Z1C" now finds the renamed record.
  a.SetName("Z1C");
  EXPECT_EQ(&set->FindDefinition("Z1A"), &ab);
  EXPECT_EQ(&set->FindDefinition("Z1C"), &a);
  TIDocRecord copy("X", false);
  copy.Assign(b);
  // Assign also copies the name, so two definitions are now called Z1AB, and the one registered
  // earlier is found.
  b.Assign(ab);  // b now carries the name Z1AB and stands before ab
  EXPECT_EQ(&set->FindDefinition("Z1AB"), &b);
}

// Capacity stays 0 until the first record, then grows to 32, and to 64 with the 33rd record.
TEST(RecordTest, CapacityGrowsInSteps) {
  auto doc = TIDoc::Create();
  EXPECT_EQ(doc->Capacity(), 0);
  for (int i = 0; i < 33; ++i) {
    doc->AddRecord(std::make_unique<TIDocRecord>("X", false));
    EXPECT_EQ(doc->Capacity(), i < 32 ? 32 : 64);
  }
  // A record added to a document gets that document as its owner.
  EXPECT_EQ(doc->Records(32).Owner(), doc.get());
}

// Field 7 of E2EDL20002 is BTGEW, right after the six header fields and VBELN. The copy gets new
// field objects (different addresses) holding the same names, offsets, description and kind.
TEST(RecordTest, AssignCopiesFieldsAndDescriptions) {
  auto set = test::MakeSet();
  TIDocRecord& def = set->FindDefinition("E2EDL20002");
  def.Fields(7).SetDescription("GROSS WEIGHT");
  TIDocRecord copy("X", false);
  copy.Assign(def);
  EXPECT_EQ(copy.Name(), "E2EDL20002");
  EXPECT_TRUE(copy.IsDataRecord());
  ASSERT_EQ(copy.Count(), def.Count());
  for (int32_t i = 0; i < def.Count(); ++i) {
    EXPECT_EQ(copy.Fields(i).Offset(), def.Fields(i).Offset());
    EXPECT_EQ(copy.Fields(i).Name(), def.Fields(i).Name());
    EXPECT_NE(&copy.Fields(i), &def.Fields(i));
  }
  EXPECT_EQ(copy.Fields(7).Description(), "GROSS WEIGHT");
  EXPECT_EQ(copy.Fields(7).Kind(), fkDecimal);
}

// The parsing-error pattern separates its line from the cause with a carriage return, and %%
// yields a single %.
TEST(RecordTest, MessagesFillPatternsVerbatim) {
  EXPECT_EQ(Format(msg::ParsingError, "a.par", "LENGTH X", 7, "cause"),
            "Parsing Error. File a.par line LENGTH X (7)\rcause");
  EXPECT_EQ(Format("100%% %s", "done"), "100% done");
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// A value set without field objects reads back, counts as a change of that
// field alone, survives the making of field objects, and is refused when too long.
TEST(RecordTest, FieldValueSetWithoutFieldObjects) {
  // Each layout entry gives a name, a 1-based offset, a length, a 0 and a kind, so "abcdefghi"
  // reads as A = "abc", B = "defg" and C = "hi".
  auto layout = std::make_shared<TRecordLayout>();
  layout->Fields = {{"A", 1, 3, 0, fkText}, {"B", 4, 4, 0, fkText}, {"C", 8, 2, 0, fkText}};
  layout->TotalLength = 9;
  const std::string text = "abcdefghi";
  TIDocRecord record("R", false, layout, text);
  // Trailing blanks are not kept in the value read back, so "XY  " reads as "XY".
  record.SetFieldValue(1, "XY  ");
  EXPECT_EQ(record.FieldValue(1), "XY");
  EXPECT_EQ(record.FieldValue(2), "hi");
  record.SetFieldValue(2, "hi");  // the value read: no change
  std::vector<int32_t> changed;
  ASSERT_TRUE(record.ChangedFields(changed));
  EXPECT_EQ(changed, std::vector<int32_t>{1});
  // Four characters do not fit A's three; the call throws and A keeps "abc".
  EXPECT_THROW(record.SetFieldValue(0, "ABCD"), EVarnelError);
  EXPECT_EQ(record.FieldValue(0), "abc");
  // Asking for a field object builds the field objects from the layout, and the value set earlier
  // and the change record both carry over to them.
  EXPECT_EQ(record.Fields(1).Value(), "XY");
  ASSERT_TRUE(record.ChangedFields(changed));
  EXPECT_EQ(changed, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace varnel

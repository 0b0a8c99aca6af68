/*
 * Checks the definitions the program builds in, without reading any structure file. Each test
 * creates an empty set with TIDoc::CreateDefinitionSet, fills it with AddBuiltInSegments or
 * AddBuiltInControlRecord, and reads records back by position or by name. The segments must come
 * in the order of kFigures, each with the shared header plus its own fields. The control record
 * EDI_DC40 must have its file layout, and chosen fields must carry the right kind, decimals and
 * place.
 */
#include <gtest/gtest.h>

#include "builtins.h"

namespace varnel {
namespace {

// These figures cover only a segment's own fields. The test adds the shared header on top.
struct TSegmentFigures {
  const char* Name;
  int OwnFields;
  int OwnLength;
};

// Field counts and lengths of the segments' own fields, as the built-in set is documented.
constexpr TSegmentFigures kFigures[] = {
    {"E2EDL20002", 25, 302},
    {"E2EDL18", 2, 23},
    {"E2ADRM1001", 41, 952},
    {"E2EDT13001", 18, 153},
    {"E2EDL24004", 51, 738},
    {"E2EDL35", 7, 46},
    {"Z2Y11M_DELVRY03_ITEM_MVT000", 32, 85},
    {"E2EDL26001", 29, 107},
    {"E2EDL19", 2, 23},
    {"E2EDL43000", 4, 50},
    {"E2EDL41000", 6, 68},
    {"E2EDL37003", 52, 601},
    {"E2EDL39000", 2, 23},
    {"E2EDL38", 8, 180},
    {"E2EDL44002", 18, 218},
    {"E2EDL21", 11, 54},
    {"Z2Y11V_DELVRY_HEAD000", 42, 140},
    {"Z2Y11V_DELVRY_ITEM000", 19, 127},
    {"E2MBXYH001", 9, 121},
    {"E2MBXYI", 88, 676},
    {"E2MBXYJ000", 68, 440},
    {"E2MARAM003", 99, 709},
    {"E2MAKTM001", 4, 46},
    {"E2ADHDR001", 4, 42},
    {"E2STATE002", 16, 403},
    {"E2PRTOB", 4, 106},
    {"E2EDK01", 5, 141},
    {"E2EDK14", 2, 38},
    {"E2EDK03", 2, 11},
    {"E2EDKA1", 3, 37},
    {"E2EDK02", 5, 58},
    {"E2EDK17", 2, 6},
    {"E2EDP01", 9, 438},
    {"E2EDP20", 3, 38},
    {"E2EDP19", 3, 108},
    {"ZE2SC01", 4, 38},
    {"E2EDPS01", 3, 24},
};

// Every data record carries these header fields first. For example, E2EDK17, with 2 own fields and
// a length of 6, must report Count 8 and TotalLength 69.
constexpr int kHeaderFields = 6;
constexpr int kHeaderLength = 63;

// The set must hold exactly the kFigures segments, in that order. Each field's Index must equal
// its position, have an empty description, and not be of integer kind.
TEST(BuiltIns, SegmentsInOrderWithTheirFieldCountsAndLengths) {
  auto set = TIDoc::CreateDefinitionSet();
  AddBuiltInSegments(*set);
  ASSERT_EQ(set->Count(), static_cast<int>(std::size(kFigures)));
  for (int i = 0; i < set->Count(); ++i) {
    const TIDocRecord& def = set->Records(i);
    const TSegmentFigures& expected = kFigures[i];
    SCOPED_TRACE(expected.Name);
    EXPECT_EQ(def.Name(), expected.Name);
    EXPECT_TRUE(def.IsDataRecord());
    EXPECT_EQ(def.Count(), kHeaderFields + expected.OwnFields);
    EXPECT_EQ(def.TotalLength(), kHeaderLength + expected.OwnLength);
    for (int f = 0; f < def.Count(); ++f) {
      EXPECT_EQ(def.Fields(f).Index(), f);
      EXPECT_TRUE(def.Fields(f).Description().empty());
      EXPECT_NE(def.Fields(f).Kind(), fkInteger);
    }
  }
}

// The control record is not a data record. It must have 36 fields over 524 characters, and the
// sampled fields must have the listed offset, length and kind.
TEST(BuiltIns, ControlRecordHasTheFileLayout) {
  auto set = TIDoc::CreateDefinitionSet();
  AddBuiltInControlRecord(*set);
  ASSERT_EQ(set->Count(), 1);
  const TIDocRecord& ctl = set->Records(0);
  EXPECT_EQ(ctl.Name(), "EDI_DC40");
  EXPECT_FALSE(ctl.IsDataRecord());
  ASSERT_EQ(ctl.Count(), 36);
  EXPECT_EQ(ctl.TotalLength(), 524);
  struct {
    const char* name;
    int offset;
    int length;
    TIDocFieldKind kind;
  } const checks[] = {
      {"TABNAM", 1, 10, fkText},   {"DOCNUM", 14, 16, fkText}, {"IDOCTYP", 40, 30, fkText}, {"MESTYP", 100, 30, fkText},
      {"SNDLAD", 194, 70, fkText}, {"CREDAT", 379, 8, fkDate}, {"CRETIM", 387, 6, fkTime},  {"SERIAL", 505, 20, fkText},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    const int i = ctl.IndexOfField(c.name);
    ASSERT_GE(i, 0);
    EXPECT_EQ(ctl.Fields(i).Offset(), c.offset);
    EXPECT_EQ(ctl.Fields(i).Length(), c.length);
    EXPECT_EQ(ctl.Fields(i).Kind(), c.kind);
  }
}

// BTGEW, NTGEW and VOLUM must be decimals with 3 places. PODAT must be a date, while POTIM stays
// text.
TEST(BuiltIns, TypedFieldsAndRepeatedNames) {
  auto set = TIDoc::CreateDefinitionSet();
  AddBuiltInSegments(*set);

  const TIDocRecord& delivery = set->Records(set->IndexOfName("E2EDL20002"));
  for (const char* name : {"BTGEW", "NTGEW", "VOLUM"}) {
    const TIDocField& f = delivery.Fields(delivery.IndexOfField(name));
    EXPECT_EQ(f.Kind(), fkDecimal) << name;
    EXPECT_EQ(f.Decimals(), 3) << name;
  }
  EXPECT_EQ(delivery.Fields(delivery.IndexOfField("PODAT")).Kind(), fkDate);
  EXPECT_EQ(delivery.Fields(delivery.IndexOfField("POTIM")).Kind(), fkText);

  const TIDocRecord& movement = set->Records(set->IndexOfName("E2MBXYH001"));
  EXPECT_EQ(movement.Fields(movement.IndexOfField("BLDAT")).Kind(), fkDate);
  EXPECT_EQ(movement.Fields(movement.IndexOfField("BUDAT")).Kind(), fkDate);

  // Both FILLER01 fields of E2EDK01 stand in their own places.
  const TIDocRecord& header = set->Records(set->IndexOfName("E2EDK01"));
  // Both FILLER01 fields must survive as separate entries at indexes 6 and 9, so lookups by index
  // stay distinct.
  ASSERT_EQ(header.Count(), 11);
  EXPECT_EQ(header.Fields(6).Name(), "FILLER01");
  EXPECT_EQ(header.Fields(6).Offset(), 64);
  EXPECT_EQ(header.Fields(6).Length(), 79);
  EXPECT_EQ(header.Fields(9).Name(), "FILLER01");
  // The offset is 64 + 79 + 4 + 35 = 182: the first FILLER01 ends at 143, and the two fields
  // between take 4 and 35 characters.
  EXPECT_EQ(header.Fields(9).Offset(), 64 + 79 + 4 + 35);
  EXPECT_EQ(header.Fields(9).Length(), 13);
  EXPECT_EQ(header.Fields(10).Name(), "RECIPNT_NO");
}

}  // namespace
}  // namespace varnel

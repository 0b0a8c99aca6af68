// Files that are not IDocs: random bytes read into the same document and
// definitions as a plain, slow reading of the rules gives, and the notice that
// a file does not start with a control record.
#include <gtest/gtest.h>

#include <random>

#include "sapdef.h"
#include "testutil.h"
#include "utf8text.h"

namespace varnel {
namespace {

using test::ControlLine;
using test::DataLine;
using test::ReadBytes;
using test::TScratchFolder;

// Pseudo-random bytes, fixed by `seed`, in lines that now and then begin with
// a name that matters: known segments, a known one of another version, names
// that come back, prefixes of one another, blank names, control records.
std::string GarbageBytes(uint32_t seed, size_t size) {
  static const char* const kNames[] = {"E2EDK14", "E2EDL20005", "ZGARBAGE01", "ZGARB",  "ZGARBAGE01X", "Z",
                                       "   ",     "\x01\x02",   "EDI_DC40",   "E2EDL2", "ZGARBAGE0199"};
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    const uint32_t pick = random() % 24;
    if (pick < std::size(kNames)) bytes += std::string(kNames[pick]) + " ";
    const size_t length = random() % 700;
    for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(random() & 0xFF);
    bytes += '\n';
  }
  return bytes;
}

// The record name as a plain reading of the rules finds it in a record's text.
std::string NameIn(std::string_view text, bool utf8) {
  std::string_view head = text.substr(0, utf8 ? utf8::BytesOfChars(text, 30) : std::min<size_t>(text.size(), 30));
  head = head.substr(0, head.find(' '));
  head = TrimControl(head);
  if (head.starts_with(ControlRecordName)) return std::string(ControlRecordName);
  return std::string(head);
}

// The definition a scan of the names in order of registration finds: by
// prefix, then by the name without its version; -1 for none.
int SlowFind(const std::vector<std::string>& names, std::string_view name) {
  auto first = [&names](std::string_view prefix) {
    if (TrimControl(prefix).empty()) return -1;
    for (size_t i = 0; i < names.size(); ++i)
      if (std::string_view(names[i]).starts_with(prefix)) return static_cast<int>(i);
    return -1;
  };
  int found = first(name);
  if (found < 0 && name.size() > 7) found = first(name.substr(0, name.size() - 3));
  return found;
}

// A generic definition as one is built field by field.
void ExpectLikeBuiltByFields(const TIDocRecord& def, bool utf8) {
  TIDocRecord built(def.Name(), true, utf8);
  built.AddField(std::make_unique<TIDocField>("SDATA", DataRecordLength - built.TotalLength()));
  ASSERT_EQ(def.Count(), built.Count()) << def.Name();
  EXPECT_TRUE(def.IsDataRecord());
  EXPECT_EQ(def.TotalLength(), built.TotalLength());
  EXPECT_EQ(def.Capacity(), built.Capacity());
  EXPECT_EQ(def.IndexOfField("SDATA"), def.Count() - 1);
  for (int32_t i = 0; i < def.Count(); ++i) {
    const TIDocField& a = def.Fields(i);
    const TIDocField& b = built.Fields(i);
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.Offset(), b.Offset());
    EXPECT_EQ(a.Length(), b.Length());
    EXPECT_EQ(a.Kind(), b.Kind());
    EXPECT_EQ(a.Decimals(), b.Decimals());
    EXPECT_EQ(a.Index(), b.Index());
    EXPECT_EQ(a.Description(), b.Description());
    EXPECT_EQ(a.Value(), b.Value()) << def.Name() << " field " << i;
    EXPECT_EQ(a.CountsCharacters(), b.CountsCharacters());
  }
}

struct GarbageCase {
  const char* title;
  uint32_t seed;
  uint32_t codePage;  // internal and external
};

class GarbageRead : public ::testing::TestWithParam<GarbageCase> {};

// Every record gets the definition that the slow scan gives for the name in
// its text, the set gains generic definitions in the order the scan adds
// them, each like one built field by field, and the values are cut from the
// record's text by its definition.
TEST_P(GarbageRead, GivesTheDocumentOfTheSlowRules) {
  const GarbageCase& c = GetParam();
  const bool utf8 = c.codePage == utf8::CodePage;
  TScratchFolder dir;
  const std::string bytes = GarbageBytes(c.seed, 300000);
  const std::string file = dir.Write("garbage.bin", bytes);
  auto set = test::MakeSet();
  set->CodePage().Internal = c.codePage;
  set->CodePage().External = c.codePage;
  const int32_t builtCount = set->Count();
  std::vector<std::string> names;
  for (int32_t d = 0; d < builtCount; ++d) names.push_back(set->Records(d).Name());

  auto doc = set->ReadIDocFile(file);
  ASSERT_GT(doc->Count(), 300);
  EXPECT_TRUE(doc->LacksControlRecord());
  for (int32_t r = 0; r < doc->Count(); ++r) {
    const TIDocRecord& record = doc->Records(r);
    const std::string read = NameIn(record.RawText(), utf8);
    int found = SlowFind(names, read);
    if (found < 0) {
      names.push_back(read);
      found = static_cast<int>(names.size()) - 1;
    }
    ASSERT_EQ(record.Name(), names[static_cast<size_t>(found)]) << "record " << r;
    const TIDocRecord& def = set->Records(found);
    ASSERT_EQ(record.Count(), def.Count()) << "record " << r;
    for (int32_t i = 0; i < def.Count(); ++i) {
      const std::string_view text = record.SourceText();
      const size_t from = utf8 ? utf8::BytesOfChars(text, static_cast<size_t>(def.FieldOffset(i) - 1))
                               : std::min(text.size(), static_cast<size_t>(def.FieldOffset(i) - 1));
      const std::string_view rest = text.substr(from);
      const size_t length = utf8 ? utf8::BytesOfChars(rest, static_cast<size_t>(def.FieldLength(i)))
                                 : std::min(rest.size(), static_cast<size_t>(def.FieldLength(i)));
      ASSERT_EQ(record.FieldValue(i), TrimRightControl(rest.substr(0, length))) << "record " << r << " field " << i;
    }
  }
  ASSERT_EQ(set->Count(), static_cast<int32_t>(names.size()));
  for (int32_t d = builtCount; d < set->Count(); ++d) {
    EXPECT_EQ(set->Records(d).Name(), names[static_cast<size_t>(d)]);
    ExpectLikeBuiltByFields(set->Records(d), utf8);
  }
  // Written back byte for byte.
  doc->SetUseDelimiter(true);
  ASSERT_TRUE(doc->WriteIDocFile(dir.File("out.bin")));
  EXPECT_TRUE(ReadBytes(dir.File("out.bin")) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Model, GarbageRead,
                         ::testing::Values(GarbageCase{"single_byte", 17, 1252}, GarbageCase{"other_bytes", 4711, 1252},
                                           GarbageCase{"utf8", 17, utf8::CodePage}),
                         [](const auto& info) { return std::string(info.param.title); });

// A generic definition renamed keeps its fields and is found by its new
// name; the records read before keep the name they were read with, also when
// the set that named them is gone.
TEST(GarbageRead, GenericNamesOutliveRenamesAndTheSet) {
  TScratchFolder dir;
  const std::string file = dir.Write("z.idoc", ControlLine("1") + "\n" + DataLine("ZFIRST01", "abc") + "\n");
  auto set = test::MakeSet();
  auto doc = set->ReadIDocFile(file);
  const int32_t generic = set->IndexOfName("ZFIRST01");
  ASSERT_GE(generic, 0);
  TIDocRecord& def = set->Records(generic);
  def.SetName("ZRENAMED");
  EXPECT_EQ(&set->FindDefinition("ZRENAMED"), &def);
  EXPECT_EQ(def.Fields(0).Value(), "ZFIRST01");       // SEGNAM as made
  EXPECT_NE(&set->FindDefinition("ZFIRST01"), &def);  // a new generic one
  set.reset();
  ASSERT_EQ(doc->Count(), 2);
  EXPECT_EQ(doc->Records(1).Name(), "ZFIRST01");
  EXPECT_EQ(doc->Records(1).FieldValue(0), "ZFIRST01");
  EXPECT_EQ(doc->Records(1).Fields(6).Value(), "abc");
}

// Names over a few bytes, so that many are prefixes of one another, with the
// bytes at both ends of the range and blanks: every lookup finds what the
// slow scan finds, also after a generic definition is renamed and known
// definitions are added between generic ones.
TEST(GenericDefinitions, PrefixLookupsMatchTheSlowRules) {
  static const char kBytes[] = {'A', 'B', '\0', '\xFF', 'A', 'B', ' '};
  auto set = TIDoc::CreateDefinitionSet();
  set->SetAutoDefine(true);
  std::vector<std::string> names;
  auto known = [&](const std::string& name) {
    set->AddRecord(std::make_unique<TIDocRecord>(name, true));
    names.push_back(name);
  };
  known("AB");
  known(std::string("B\xFF", 2));
  std::mt19937 random(99);
  for (int step = 0; step < 4000; ++step) {
    std::string name;
    for (size_t n = random() % 10; n > 0; --n) name += kBytes[random() % std::size(kBytes)];
    int expected = SlowFind(names, name);
    if (expected < 0) {
      names.push_back(name);
      expected = static_cast<int>(names.size()) - 1;
    }
    const TIDocRecord* found = &set->FindDefinition(name);
    ASSERT_EQ(found, &set->Records(expected)) << "step " << step << " name of " << name.size();
    if (step % 1000 == 500) {
      // Renamed to a name that is a prefix of others and stands later.
      const int renamed = static_cast<int>(names.size()) - 3;
      set->Records(renamed).SetName("A");
      names[static_cast<size_t>(renamed)] = "A";
      known("BA" + std::to_string(step));
    }
  }
  ASSERT_EQ(set->Count(), static_cast<int32_t>(names.size()));
}

// The record objects of generic definitions are made when asked for, the
// same whichever way they are reached; their names are shared with the
// documents read; a cleared set starts its generic definitions anew.
TEST(GenericDefinitions, RecordsAreMadeWhenAskedFor) {
  TScratchFolder dir;
  const std::string file = dir.Write(
      "z.idoc", ControlLine("1") + "\n" + DataLine("ZONE", "1") + "\n" + DataLine("ZTWO", "2") + "\n" +
                    DataLine("ZON", "3") + "\n" + DataLine("ZTHREE01", "4") + "\n" + DataLine("ZTHREE02", "5") + "\n");
  auto set = test::MakeSet();
  const int32_t built = set->Count();
  auto doc = set->ReadIDocFile(file);
  ASSERT_EQ(doc->Count(), 6);
  ASSERT_EQ(set->Count(), built + 3);  // ZON is ZONE's; ZTHREE02 is of ZTHREE01's type
  const char* const made[] = {"ZONE", "ZTWO", "ZTHREE01"};
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t d = built + i;
    EXPECT_EQ(set->IndexOfName(made[i]), d);
    const std::string& name = set->RecordName(d);
    EXPECT_EQ(name, made[i]);
    EXPECT_EQ(&set->Records(d).Name(), &name);
    EXPECT_EQ(&set->RecordName(d), &name);
  }
  EXPECT_EQ(&doc->Records(4).Name(), &set->RecordName(built + 2));
  EXPECT_EQ(&doc->Records(5).Name(), &set->RecordName(built + 2));
  EXPECT_EQ(&set->FindDefinition("ZTHREE07"), &set->Records(built + 2));
  EXPECT_EQ(set->FindDefinition("ZTW").Fields(0).Value(), "ZTWO");
  EXPECT_EQ(doc->Records(3).Fields(6).Value(), "3");

  set->Clear();
  (void)set->FindDefinition("ZTWO");
  (void)set->FindDefinition("ZTHREE01");
  ASSERT_EQ(set->Count(), 2);
  EXPECT_EQ(set->RecordName(1), "ZTHREE01");
  EXPECT_EQ(set->Records(0).Name(), "ZTWO");
  EXPECT_EQ(set->IndexOfName("zthree01"), 1);
  // The document still names its records by the names made before.
  EXPECT_EQ(doc->Records(1).Name(), "ZONE");
  EXPECT_EQ(doc->Records(2).Name(), "ZTWO");
}

// A set cut back to what it held before reads forgets their generic
// definitions: the next read makes them again in the same order, as a fresh
// set would; a generic definition kept before the cut keeps its name and
// record; the documents read before keep theirs.
TEST(GenericDefinitions, TruncatedSetReadsAsBuilt) {
  TScratchFolder dir;
  const std::string first = dir.Write("a.idoc", ControlLine("1") + "\n" + DataLine("ZKEPT01", "k") + "\n");
  const std::string second =
      dir.Write("b.idoc", ControlLine("2") + "\n" + DataLine("ZLATER", "1") + "\n" + DataLine("ZKEPT01", "2") + "\n" +
                              DataLine("ZOTHER", "3") + "\n" + DataLine(std::string(40, 'Y'), "4") + "\n");
  auto set = test::MakeSet();
  auto fresh = test::MakeSet();
  (void)fresh->ReadIDocFile(first);
  const int32_t built = set->Count();
  auto kept = set->ReadIDocFile(first);
  const int32_t withKept = set->Count();
  ASSERT_EQ(withKept, built + 1);
  TIDocRecord& keptDef = set->Records(built);  // its record object, made before the cut
  for (const int32_t cut : {withKept, built}) {
    SCOPED_TRACE(cut);
    auto before = set->ReadIDocFile(second);
    ASSERT_GT(set->Count(), cut + 2);
    set->Truncate(cut);
    ASSERT_EQ(set->Count(), cut);
    EXPECT_EQ(set->IndexOfName("ZLATER"), -1);
    EXPECT_EQ(set->IndexOfName(std::string(40, 'Y')), -1);
    auto again = set->ReadIDocFile(second);
    auto reference = fresh->ReadIDocFile(second);
    ASSERT_EQ(set->Count(), fresh->Count());
    for (int32_t d = 0; d < set->Count(); ++d) EXPECT_EQ(set->RecordName(d), fresh->RecordName(d)) << d;
    ASSERT_EQ(again->Count(), reference->Count());
    for (int32_t r = 0; r < again->Count(); ++r) {
      EXPECT_EQ(again->Records(r).Name(), reference->Records(r).Name()) << r;
      EXPECT_EQ(again->Records(r).Fields(again->Records(r).Count() - 1).Value(),
                reference->Records(r).Fields(reference->Records(r).Count() - 1).Value());
    }
    // ZKEPT01 is found at its place as long as the cut keeps it.
    EXPECT_EQ(set->IndexOfName("ZKEPT01"), cut == withKept ? built : set->IndexOfName("ZLATER") + 1);
    if (cut == withKept) {
      EXPECT_EQ(&set->FindDefinition("ZKEPT01"), &keptDef);
      EXPECT_EQ(keptDef.Fields(0).Value(), "ZKEPT01");
    }
    EXPECT_EQ(before->Records(1).Name(), "ZLATER");
    EXPECT_EQ(before->Records(3).Fields(6).Value(), "3");
    set->Truncate(built);
    fresh = test::MakeSet();
  }
  EXPECT_EQ(kept->Records(1).Name(), "ZKEPT01");
}

struct ControlCase {
  const char* title;
  std::string bytes;
  bool lacks;
};

class ControlRecordNotice : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlRecordNotice, IsFlaggedWhenTheFirstRecordIsNotAControlRecord) {
  const ControlCase& c = GetParam();
  TScratchFolder dir;
  auto set = test::MakeSet();
  auto doc = set->ReadIDocFile(dir.Write("in", c.bytes));
  EXPECT_EQ(doc->LacksControlRecord(), c.lacks);
}

INSTANTIATE_TEST_SUITE_P(
    Model, ControlRecordNotice,
    ::testing::Values(
        ControlCase{"empty", "", false},
        ControlCase{"idoc", ControlLine("1") + "\n" + DataLine("E2EDK14", "006") + "\n", false},
        ControlCase{"unicode_control_record", "EDI_DC40_U" + ControlLine("1").substr(10) + "\n", false},
        ControlCase{"byte_order_mark", "\xEF\xBB\xBF" + ControlLine("1") + "\n", false},
        ControlCase{"segment_first", DataLine("E2EDK14", "006") + "\n" + ControlLine("1") + "\n", true},
        ControlCase{"text", "Dear reader,\nthis is a letter longer than a few words, about nothing at all.\n", true}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace varnel

/*
 * Tests for building the definition set from the settings file, from an explicit list of structure
 * files, or from the built-in definitions. SetUp points the executable path into a scratch folder,
 * where each test writes its settings file. Each test then calls BuildDefinitionSet with a
 * recorder whose hooks log every progress, font and indicator call as one string, so the whole
 * call order can be compared at once. The set lives in a fixture member that each build replaces,
 * and one test checks what a failing build leaves there. Copying a set and writing the file list
 * back are tested last.
 */
#include "definitionset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fileservices.h"
#include "sapfuncs.h"
#include "scratchfolder.h"

namespace varnel {
namespace {

// Three minimal structure files, each one segment with one field; their distinct segment names
// show in Names which files were loaded and in what order.
constexpr const char* kParA = "BEGIN_SEGMENT Z1A\nNAME F1\nLENGTH 5\n";
constexpr const char* kParB = "BEGIN_SEGMENT Z1B\nNAME F2\nLENGTH 7\n";
constexpr const char* kParC = "BEGIN_SEGMENT Z1C\nNAME F3\nLENGTH 9\n";

// The program sits in a scratch folder, so its settings file is <folder>/varnel.ini.
class DefinitionSetTest : public ::testing::Test {
 protected:
  // Relative ParFile entries and the default settings file then resolve inside the scratch folder
  // rather than beside the test binary.
  void SetUp() override { platform::OverrideExecutablePath(dir.File("varnel")); }

  // Each call overwrites varnel.ini, so a test can build twice with different settings.
  platform::TIniFile Settings(const std::string& text) {
    dir.Write("varnel.ini", text);
    return platform::TIniFile(dir.File("varnel.ini"));
  }

  // Every hook call, in order.
  TDefinitionSetHooks Recorder() {
    // Each hook appends one line to events: the font line joins name, size and charset with
    // commas, and the indicator line joins caption and hint with a bar, the form the expected
    // lists below use.
    TDefinitionSetHooks hooks;
    hooks.ProgressStart = [this](int maximum) { events.push_back("start " + std::to_string(maximum)); };
    hooks.ProgressPosition = [this](int position) { events.push_back("pos " + std::to_string(position)); };
    hooks.ProgressHide = [this] { events.push_back("hide"); };
    hooks.ApplyFont = [this](const TTreeFont& f) {
      events.push_back("font " + f.Name + "," + std::to_string(f.Size) + "," + std::to_string(f.Charset));
    };
    hooks.SetIndicator = [this](const std::string& caption, const std::string& hint) {
      events.push_back("indicator " + caption + "|" + hint);
    };
    hooks.ShowIndicator = [this] { events.push_back("show"); };
    return hooks;
  }

  // Record names in set order, enough to see which files were loaded and where the control record
  // landed.
  static std::vector<std::string> Names(const TIDoc& set) {
    std::vector<std::string> names;
    for (int i = 0; i < set.Count(); ++i) names.push_back(set.Records(i).Name());
    return names;
  }

  test::TScratchFolder dir;
  std::vector<std::string> events;
  // Passed by reference to BuildDefinitionSet, which replaces it; the parse-error test seeds it
  // first to see what a failing build leaves.
  std::unique_ptr<TIDoc> set;
};

using Strings = std::vector<std::string>;

TEST_F(DefinitionSetTest, NoSettingsFileGivesTheBuiltInDefinitions) {
  // Without a settings file the events show the default font, then show, then the indicator, and
  // no progress calls at all.
  BuildDefinitionSet(set, platform::TIniFile(dir.File("varnel.ini")), Recorder());
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->IsDefinitionSet());
  EXPECT_TRUE(set->AutoDefine());
  EXPECT_EQ(set->CodePage().Internal, 0u);
  EXPECT_EQ(set->CodePage().External, 0u);
  ASSERT_EQ(set->Count(), 38);
  EXPECT_EQ(set->Records(0).Name(), "EDI_DC40");
  EXPECT_FALSE(set->Records(0).IsDataRecord());
  EXPECT_EQ(set->Records(1).Name(), "E2EDL20002");
  EXPECT_EQ(set->Records(37).Name(), "E2EDPS01");
  EXPECT_EQ(events, (Strings{"font Ms Sans Serif,8,1", "show", "indicator Auto|Using internal structure definitions"}));
}

TEST_F(DefinitionSetTest, ListStopsAtTheFirstGapOrEmptyValue) {
  dir.Write("a.par", kParA);
  dir.Write("b.par", kParB);
  dir.Write("c.par", kParC);
  // Both lists end after ParFile1: the first skips number 2 and the second leaves ParFile2 empty,
  // so c.par is never read although ParFile3 names it.
  for (const char* files : {"ParFile1=a.par\nParFile3=c.par\n", "ParFile1=a.par\nParFile2=\nParFile3=c.par\n"}) {
    events.clear();
    BuildDefinitionSet(set, Settings(std::string("[Files]\n") + files), Recorder());
    // Files without EDI_DC40 get the built-in control record after theirs, and no built-in segment.
    EXPECT_EQ(Names(*set), (Strings{"Z1A", "EDI_DC40"})) << files;
    // The appended control record is the built-in one with its 36 fields.
    EXPECT_EQ(set->Records(1).Count(), 36);
    // One file gives start 1, one position step and hide before show; the hint is the heading, two
    // CRs, then each loaded file followed by CR LF.
    EXPECT_EQ(events, (Strings{"font Ms Sans Serif,8,1", "start 1", "pos 1", "hide", "show",
                               "indicator 1 PAR|Using definitions from files:\r\ra.par\r\n"}))
        << files;
  }
}

TEST_F(DefinitionSetTest, EntriesAreFoundAsWrittenOrUnderTheExecutableFolder) {
  const std::string absoluteA = dir.Write("a.par", kParA);
  dir.Write("sub/c.par", kParC);
  // The tests run from another folder, so "sub/c.par" is found only under the executable's.
  ASSERT_FALSE(platform::FileExists("sub/c.par"));
  // Section and key are written in lower case and still found; the missing nothere.par is skipped
  // without an error and left out of the hint.
  BuildDefinitionSet(set, Settings("[files]\nparfile1=" + absoluteA + "\nParFile2=nothere.par\nParFile3=sub/c.par\n"),
                     Recorder());
  EXPECT_EQ(Names(*set), (Strings{"Z1A", "Z1C", "EDI_DC40"}));
  EXPECT_EQ(events.back(), "indicator 2 PAR|Using definitions from files:\r\r" + absoluteA + "\r\nsub/c.par\r\n");
  // The progress maximum counts only the two entries that were found, not all three listed.
  EXPECT_EQ(events[1], "start 2");
}

// An installed program keeps its settings in the user's folder: relative entries
// are read from that folder, and still from the executable's.
TEST_F(DefinitionSetTest, RelativeEntriesOfTheUserSettingsFileAreFoundBesideIt) {
#ifdef _WIN32
  const char* variable = "APPDATA";
  const std::string folder = "config/Varnel/";
#else
  const char* variable = "XDG_CONFIG_HOME";
  const std::string folder = "config/varnel/";
#endif
  // The variable is changed for the whole process, so its old value, or its absence, is put back
  // before the checks for the tests that follow.
  const char* saved = std::getenv(variable);
  const std::string previous = saved ? saved : "";
  setenv(variable, dir.File("config").c_str(), 1);
  // The executable folder bin/ differs from the settings folder, so b.par can only be found beside
  // the executable and defs/a.par only beside the settings file.
  platform::OverrideExecutablePath(dir.File("bin/varnel"));
  dir.Write(folder + "defs/a.par", kParA);
  dir.Write("bin/b.par", kParB);
  dir.Write(folder + "varnel.ini", "[Files]\nParFile1=defs/a.par\nParFile2=b.par\n");
  BuildDefinitionSet(set, platform::TIniFile(platform::SettingsFilePath()), Recorder());
  const std::string settingsFolder = platform::SettingsFolder();
  if (saved)
    setenv(variable, previous.c_str(), 1);
  else
    unsetenv(variable);
  // equivalent compares the files themselves, so a different spelling of the same folder path
  // still passes.
  EXPECT_TRUE(std::filesystem::equivalent(settingsFolder + "varnel.ini", dir.File(folder + "varnel.ini")))
      << settingsFolder;
  EXPECT_EQ(Names(*set), (Strings{"Z1A", "Z1B", "EDI_DC40"}));
}

TEST_F(DefinitionSetTest, AFileDefiningTheControlRecordGetsNoBuiltIns) {
  // ctl.par defines the control record by BEGIN_CONTROL_RECORD; seg.par names it through a
  // lower-case BEGIN_SEGMENT, which still counts as EDI_DC40.
  dir.Write("ctl.par", "BEGIN_CONTROL_RECORD\nNAME TABNAM\nLENGTH 10\nBEGIN_SEGMENT Z1X\nNAME A\nLENGTH 1\n");
  dir.Write("seg.par", "BEGIN_SEGMENT edi_dc40\nNAME TABNAM\nLENGTH 10\n");
  BuildDefinitionSet(set, Settings("[Files]\nParFile1=ctl.par\n"), Recorder());
  // The file's own EDI_DC40 keeps its single field, and no built-in record is added before or
  // after Z1X.
  EXPECT_EQ(Names(*set), (Strings{"EDI_DC40", "Z1X"}));
  EXPECT_EQ(set->Records(0).Count(), 1);
  BuildDefinitionSet(set, Settings("[Files]\nParFile1=seg.par\n"), Recorder());
  EXPECT_EQ(Names(*set), (Strings{"EDI_DC40"}));
}

TEST_F(DefinitionSetTest, CodePagesAndFontComeFromTheSettings) {
  // CodePage.Input sets the Internal code page and CodePage.Output the External one; the charset
  // name ANSI appears as 1 in the font event, the same value the default font carries.
  BuildDefinitionSet(set,
                     Settings("[Config]\nCodePage.Input=1252\nCodePage.Output=850\nFont.Name=Courier New\n"
                              "Font.Size=10\nFont.Charset=ANSI\n"),
                     Recorder());
  EXPECT_EQ(set->CodePage().Internal, 1252u);
  EXPECT_EQ(set->CodePage().External, 850u);
  EXPECT_EQ(events.front(), "font Courier New,10,1");
}

TEST_F(DefinitionSetTest, AParseErrorEndsLoadingAndTheNewSetKeepsWhatWasRead) {
  dir.Write("a.par", kParA);
  const std::string bad = dir.Write("b.par",
                                    "BEGIN_SEGMENT Z1B\nNAME F2\nLENGTH 7\n"
                                    "BEGIN_SEGMENT Z1_NAME_LONGER_THAN_THIRTY_CHARS\nLENGTH 1\n");
  dir.Write("c.par", kParC);
  // After the failure the set holds neither OLD nor c.par's Z1C, so the build swapped in a new set
  // filled up to the error.
  set = TIDoc::CreateDefinitionSet();
  set->AddRecord(std::make_unique<TIDocRecord>("OLD", true));
  const platform::TIniFile ini = Settings("[Files]\nParFile1=a.par\nParFile2=" + bad + "\nParFile3=c.par\n");
  try {
    BuildDefinitionSet(set, ini, Recorder());
    FAIL() << "no error";
  } catch (const EVarnelError& e) {
    // The message gives the file, the failing line as text with its number in brackets, then a CR
    // before the cause.
    const std::string prefix =
        "Parsing Error. File " + bad + " line BEGIN_SEGMENT Z1_NAME_LONGER_THAN_THIRTY_CHARS (4)\r";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
  }
  ASSERT_TRUE(set);
  // Loading stopped at b.par: start 3 counted every entry, only one position step was reported,
  // and hide is followed by neither show nor an indicator.
  EXPECT_EQ(Names(*set), (Strings{"Z1A", "Z1B"}));
  // The bar is hidden; the indicator is left as it was.
  EXPECT_EQ(events, (Strings{"font Ms Sans Serif,8,1", "start 3", "pos 1", "hide"}));
}

TEST_F(DefinitionSetTest, AnExplicitListTakesThePlaceOfTheSettingsList) {
  dir.Write("a.par", kParA);
  const std::string b = dir.Write("b.par", kParB);
  const platform::TIniFile ini = Settings("[Config]\nCodePage.Input=850\n[Files]\nParFile1=a.par\n");
  // The explicit list replaces the [Files] list, but the [Config] code page is still read; the
  // missing entry is skipped.
  BuildDefinitionSet(set, ini, Strings{b, "nothere.par", "a.par"}, Recorder());
  EXPECT_EQ(Names(*set), (Strings{"Z1B", "Z1A", "EDI_DC40"}));
  EXPECT_EQ(set->CodePage().Internal, 850u);
  EXPECT_EQ(events.back(), "indicator 2 PAR|Using definitions from files:\r\r" + b + "\r\na.par\r\n");
  // An empty explicit list does not fall back to the settings list: the result is the 38
  // built-ins, not a.par.
  BuildDefinitionSet(set, ini, Strings{}, Recorder());
  EXPECT_EQ(set->Count(), 38);
}

// What a reader sees of a set: every record and field attribute, one line each.
Strings Shape(const TIDoc& set) {
  // The first line holds the set-level state; each field line gives offset+length, kind, decimals,
  // the character-count flag, value and description, so any attribute a copy loses shows as a
  // differing line.
  Strings lines{"auto " + std::to_string(set.AutoDefine()) + " cp " + std::to_string(set.CodePage().Internal) + "/" +
                std::to_string(set.CodePage().External) + " delimiter " + set.Delimiter() + " " +
                std::to_string(set.UseDelimiter())};
  for (int32_t r = 0; r < set.Count(); ++r) {
    const TIDocRecord& record = set.Records(r);
    lines.push_back(record.Name() + " data " + std::to_string(record.IsDataRecord()) + " chars " +
                    std::to_string(record.CountsCharacters()));
    for (int32_t f = 0; f < record.Count(); ++f) {
      const TIDocField& field = record.Fields(f);
      lines.push_back("  " + field.Name() + " " + std::to_string(field.Offset()) + "+" +
                      std::to_string(field.Length()) + " kind " + std::to_string(field.Kind()) + " dec " +
                      std::to_string(field.Decimals()) + " chars " + std::to_string(field.CountsCharacters()) +
                      " value '" + field.Value() + "' text '" + field.Description() + "'");
    }
  }
  return lines;
}

TEST_F(DefinitionSetTest, ACopyHoldsWhatTheSetHoldsAndReadsAlone) {
  const std::string par = std::string(VARNEL_REALDATA_DIR) + "/sapidoc/ORDERS01.par";
  ASSERT_TRUE(std::filesystem::exists(par)) << par;
  // The code page as loaded, then as a command line overrides it after
  // loading: whether records count characters was settled when they were added.
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {"1252", 1252}, {"1252", 65001}, {"65001", 1252}, {"65001", 65001}};
  // Each pair is the code page in the settings and the Internal code page set after loading; the
  // copy must match in every case, including the CountsCharacters flags fixed at load time.
  for (const auto& [loaded, after] : cases) {
    SCOPED_TRACE(loaded + " then " + std::to_string(after));
    BuildDefinitionSet(set, Settings("[Config]\nCodePage.Input=" + loaded + "\nCodePage.Output=850\n"),
                       Strings{par}, {});
    set->CodePage().Internal = after;
    const std::unique_ptr<TIDoc> copy = CopyDefinitionSet(*set);
    EXPECT_EQ(Shape(*copy), Shape(*set));

    // A read with AutoDefine adds to the set it reads with, not to the other.
    const std::string file = dir.Write("unknown.idoc", "Z1UNKNOWN" + std::string(60, ' ') + "\n");
    const int32_t count = set->Count();
    const std::unique_ptr<TIDoc> doc = copy->ReadIDocFile(file);
    ASSERT_EQ(doc->Count(), 1);
    // The copy gained the record and the original kept its count, so additions to the copy do not
    // reach the set it came from.
    EXPECT_EQ(copy->Count(), count + 1);
    EXPECT_EQ(set->Count(), count);
  }
}

TEST_F(DefinitionSetTest, WritingTheListReplacesTheWholeSection) {
  dir.Write("a.par", kParA);
  dir.Write("b.par", kParB);
  platform::TIniFile ini = Settings("[Files]\nParFile1=x.par\nParFile2=y.par\nParFile3=z.par\n[Config]\nFont.Size=9\n");
  // The whole [Files] section is rewritten, so the old ParFile3 is gone, while [Config] is left as
  // it was.
  WriteStructureFileList(ini, {"b.par", "a.par"});
  EXPECT_EQ(ini.ReadSection("Files"), (Strings{"ParFile1", "ParFile2"}));
  EXPECT_EQ(ini.ReadInteger("Config", "Font.Size", 0), 9);
  Strings list{"kept"};
  // ReadStructureFileList appends rather than clearing, so the existing entry stays first.
  ReadStructureFileList(ini, list);
  EXPECT_EQ(list, (Strings{"kept", "b.par", "a.par"}));
}

}  // namespace
}  // namespace varnel

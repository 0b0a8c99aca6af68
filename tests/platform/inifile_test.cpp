/*
 * Tests TIniFile on files in a scratch folder. Reading covers case-insensitive section and key
 * names, first-match lookup and integer parsing with defaults. Writing covers rewrites that keep
 * comments, order and line-break style, plus section erasing and TIniError on failure. Other tests
 * feed it large and binary content. Reads see the file as it is at the moment, so a missing file
 * reads as empty. IniFileTest gives each test a fresh folder; Make writes settings.ini there
 * before opening it, while File only names that path.
 */
#include "inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "scratchfolder.h"

using namespace std::string_literals;
using varnel::platform::TIniError;
using varnel::platform::TIniFile;
using varnel::test::ReadBytes;
using varnel::test::TScratchFolder;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  TIniFile Make(const std::string& bytes) { return TIniFile(folder_.Write("settings.ini", bytes)); }
  [[nodiscard]] std::string File() const { return folder_.Folder() + "settings.ini"; }

  TScratchFolder folder_;
};

TEST_F(IniFileTest, MissingFileReadsAsEmpty) {
  // No file is created by opening; every read returns its default and no section exists.
  const TIniFile ini(File());
  EXPECT_EQ(ini.ReadString("Config", "Font.Name", "Ms Sans Serif"), "Ms Sans Serif");
  EXPECT_EQ(ini.ReadInteger("Config", "Font.Size", 8), 8);
  EXPECT_FALSE(ini.SectionExists("Config"));
  EXPECT_TRUE(ini.ReadSection("Config").empty());
}

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndValuesRaw) {
  // Keys and values are trimmed of spaces and quotes are kept. A value runs from the first '=',
  // and lines starting with ';' or lacking '=' define no key.
  const TIniFile ini = Make(
      "; settings\n"
      "[Config]\n"
      "CodePage.Input=850\n"
      "  Font.Name =  Courier New  \n"
      "Quoted=\"a b\"\n"
      "Equation=a=b\n"
      ";Commented=1\n"
      "Empty=\n"
      "NoEquals\n");
  EXPECT_EQ(ini.ReadInteger("CONFIG", "codepage.input", 0), 850);
  EXPECT_EQ(ini.ReadString("config", "FONT.NAME", ""), "Courier New");
  EXPECT_EQ(ini.ReadString("Config", "Quoted", ""), "\"a b\"");
  EXPECT_EQ(ini.ReadString("Config", "Equation", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Config", ";Commented", "none"), "none");
  // An empty value is returned as empty, not as the default.
  EXPECT_EQ(ini.ReadString("Config", "Empty", "none"), "");
  EXPECT_EQ(ini.ReadString("Config", "NoEquals", "none"), "none");
  EXPECT_TRUE(ini.SectionExists("cOnFiG"));
  // Keys are listed in file order, spelt as written, and without the comment or the line lacking
  // '='.
  EXPECT_EQ(ini.ReadSection("Config"),
            (std::vector<std::string>{"CodePage.Input", "Font.Name", "Quoted", "Equation", "Empty"}));
}

TEST_F(IniFileTest, FirstMatchWins) {
  const TIniFile ini = Make(
      "[Files]\r\n"
      "ParFile1=a.par\r\n"
      "PARFILE1=b.par\r\n"
      "[files]\r\n"
      "ParFile1=c.par\r\n"
      "ParFile2=d.par\r\n");
  EXPECT_EQ(ini.ReadString("Files", "ParFile1", ""), "a.par");
  // A later section with the same name in another case is ignored entirely, so ParFile2 reads as
  // the default.
  EXPECT_EQ(ini.ReadString("Files", "ParFile2", "none"), "none");
  // Within the first section, ParFile1 and PARFILE1 are the same key and are listed once.
  EXPECT_EQ(ini.ReadSection("FILES"), std::vector<std::string>{"ParFile1"});
}

TEST_F(IniFileTest, IntegerThatIsNotAWholeNumberReadsAsDefault) {
  // Decimal numbers with a sign are accepted, as is hex with "0x", "0X" or "$". "0xFFFFFFFF" gives
  // -1, so hex is read as 32 bits taken as signed. Decimal outside int, hex wider than 32 bits,
  // trailing text, fractions, empty text, a lone sign, a bare prefix or an inner space all give
  // the default.
  const std::pair<std::string, int> cases[] = {
      {"42", 42},
      {"-7", -7},
      {"+3", 3},
      {"0x1F", 31},
      {"0XfF", 255},
      {"$10", 16},
      {"0xFFFFFFFF", -1},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", -99},
      {"0x100000000", -99},
      {"abc", -99},
      {"12abc", -99},
      {"1.5", -99},
      {"", -99},
      {"-", -99},
      {"0x", -99},
      {"1 2", -99},
  };
  // Built by appending: "K" + std::to_string(i) meets GCC 12's false -Wrestrict at -O3.
  const auto key = [](size_t i) { return std::string("K").append(std::to_string(i)); };
  std::string bytes = "[Config]\n";
  // One key per case, named K0, K1 and so on, so that each case is read on its own.
  for (size_t i = 0; i < std::size(cases); ++i) bytes += key(i) + "=" + cases[i].first + "\n";
  const TIniFile ini = Make(bytes);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadInteger("Config", key(i), -99), cases[i].second) << cases[i].first;
}

TEST_F(IniFileTest, ReadsSeeChangesMadeByOthers) {
  const TIniFile ini = Make("[Config]\nFont.Size=8\n");
  EXPECT_EQ(ini.ReadInteger("Config", "Font.Size", 0), 8);
  // Rewriting the file behind the object changes the next read, and deleting it brings back the
  // default.
  folder_.Write("settings.ini", "[Config]\nFont.Size=9\n");
  EXPECT_EQ(ini.ReadInteger("Config", "Font.Size", 0), 9);
  std::filesystem::remove(File());
  EXPECT_EQ(ini.ReadInteger("Config", "Font.Size", 0), 0);
}

TEST_F(IniFileTest, WritesKeepEverythingElse) {
  TIniFile ini = Make(
      "; Varnel\n"
      "[Config]\n"
      "CodePage.Input=0\n"
      "Font.Name=Arial\n"
      "\n"
      "; the list\n"
      "[Files]\n"
      "ParFile1=a.par");
  // An existing key is replaced in place and takes the spelling given to the write.
  ini.WriteInteger("config", "codepage.input", 850);
  // A new key goes after the section's last key, before the blank line and comment that precede
  // the next section.
  ini.WriteString("Config", "Font.Size", "10");
  // The file ended without a line break; one is added before the new key.
  ini.WriteString("Files", "ParFile2", "b.par");
  ini.WriteString("New", "Key", "v");
  EXPECT_EQ(ReadBytes(File()),
            "; Varnel\n"
            "[Config]\n"
            "codepage.input=850\n"
            "Font.Name=Arial\n"
            "Font.Size=10\n"
            "\n"
            "; the list\n"
            "[Files]\n"
            "ParFile1=a.par\n"
            "ParFile2=b.par\n"
            "[New]\n"
            "Key=v\n");
  EXPECT_EQ(ini.ReadInteger("Config", "CodePage.Input", 0), 850);
}

TEST_F(IniFileTest, NewFileAndWindowsLineBreaks) {
  // Writing to a missing file creates it, using "\n" line breaks.
  TIniFile fresh(File());
  fresh.WriteInteger("Config", "Font.Size", 8);
  EXPECT_EQ(ReadBytes(File()), "[Config]\nFont.Size=8\n");

  // A file with CR LF line breaks keeps them on every line written.
  TIniFile windows = Make("[Config]\r\nA=1\r\n");
  windows.WriteString("Config", "B", "2");
  windows.WriteString("Other", "C", "3");
  EXPECT_EQ(ReadBytes(File()), "[Config]\r\nA=1\r\nB=2\r\n[Other]\r\nC=3\r\n");
}

TEST_F(IniFileTest, LineBreakEndsAWrittenValue) {
  TIniFile ini(File());
  // The value is cut at its first line break, so a written value cannot add lines or sections.
  ini.WriteString("Config", "Font.Name", "Arial\n[Evil]\nx=1");
  EXPECT_EQ(ini.ReadString("Config", "Font.Name", ""), "Arial");
  EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST_F(IniFileTest, EraseSectionRemovesItsKeysAndKeepsTheRest) {
  TIniFile ini = Make(
      "[Config]\n"
      "A=1\n"
      "[Files]\n"
      "ParFile1=a.par\n"
      "ParFile2=b.par\n"
      "[Other]\n"
      "B=2\n"
      "[FILES]\n"
      "ParFile3=c.par\n");
  // Removes every section with that name in any case, with all their keys; other sections keep
  // their order.
  ini.EraseSection("files");
  EXPECT_EQ(ReadBytes(File()), "[Config]\nA=1\n[Other]\nB=2\n");
  EXPECT_FALSE(ini.SectionExists("Files"));
  ini.WriteString("Files", "ParFile1", "x.par");
  EXPECT_EQ(ini.ReadSection("Files"), std::vector<std::string>{"ParFile1"});

  TIniFile missing(folder_.Folder() + "missing.ini");
  // Erasing from a missing file does not create it.
  missing.EraseSection("Files");
  EXPECT_FALSE(std::filesystem::exists(missing.FileName()));
}

TEST_F(IniFileTest, WritesLeaveNoTemporaryFiles) {
  TIniFile ini(File());
  for (int i = 1; i <= 20; ++i) ini.WriteInteger("Files", "Key" + std::to_string(i), i);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Folder())) ++entries;
  // After twenty writes the folder holds only the settings file, so no write leaves other files
  // behind.
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ini.ReadSection("Files").size(), 20u);
}

#ifndef _WIN32  // POSIX file modes and symbolic links
TEST_F(IniFileTest, WriteKeepsFileMode) {
  TIniFile ini = Make("[Config]\n");
  // Mode 0640 must survive the write.
  ASSERT_EQ(chmod(File().c_str(), 0640), 0);
  ini.WriteString("Config", "A", "1");
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IniFileTest, WriteThroughSymbolicLinkReplacesTheTarget) {
  folder_.Write("real.ini", "[Config]\n");
  // File() names a symbolic link to real.ini; the write changes real.ini's content and the link
  // remains.
  std::filesystem::create_symlink(folder_.Folder() + "real.ini", File());
  TIniFile ini(File());
  ini.WriteString("Config", "A", "1");
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadBytes(folder_.Folder() + "real.ini"), "[Config]\nA=1\n");
}

#endif

// A write must throw TIniError with the file name in its message; a normal return fails the test.
void ExpectWriteFails(TIniFile& ini) {
  try {
    ini.WriteString("Config", "A", "1");
    FAIL() << "no TIniError for " << ini.FileName();
  } catch (const TIniError& e) {
    EXPECT_NE(std::string(e.what()).find(ini.FileName()), std::string::npos) << e.what();
  }
}

TEST_F(IniFileTest, WriteWhereNoFileCanBeThrows) {
  TIniFile missingFolder(folder_.Folder() + "no/such/folder/settings.ini");
  ExpectWriteFails(missingFolder);
  folder_.Write("plain", "x");
  TIniFile underFile(folder_.Folder() + "plain/settings.ini");
  ExpectWriteFails(underFile);
  // The ordinary file standing in the path is left untouched.
  EXPECT_EQ(ReadBytes(folder_.Folder() + "plain"), "x");
}

#ifndef _WIN32  // POSIX file modes
TEST_F(IniFileTest, WriteToReadOnlyFileOrFolderThrowsAndChangesNothing) {
  // Root ignores permission bits, so the refusals below could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the administrator";
  const std::string before = "[Config]\nA=0\n";
  TIniFile ini = Make(before);
  ASSERT_EQ(chmod(File().c_str(), 0444), 0);
  ExpectWriteFails(ini);
  EXPECT_EQ(ReadBytes(File()), before);

  ASSERT_EQ(chmod(File().c_str(), 0644), 0);
  // A writable file in a read-only folder also makes the write fail, and the content stays as it
  // was.
  ASSERT_EQ(chmod(folder_.Folder().c_str(), 0555), 0);
  ExpectWriteFails(ini);
  EXPECT_EQ(ReadBytes(File()), before);
  // Restored so that the folder's contents can be deleted afterwards.
  ASSERT_EQ(chmod(folder_.Folder().c_str(), 0755), 0);
}

#endif

TEST_F(IniFileTest, HostileFilesAreReadInSensibleTime) {
  // These bytes come before any section header and include NUL and high bytes; the s suffix keeps
  // the embedded NUL.
  std::string bytes = "\xFF\xFE\0binary\x01\x02=\x80\n[Files]\n"s;
  for (int i = 1; i <= 10000; ++i) bytes += "ParFile" + std::to_string(i) + "=file" + std::to_string(i) + ".par\n";
  // Adds a 1 MiB value, plus a section name and key that contain NUL and 0xFF.
  bytes += "[Long]\nKey=" + std::string(1 << 20, 'x') + "\n[Binary\0Name]\nK\xFF=\0v\n"s;
  TIniFile ini = Make(bytes);
  int count = 0;
  while (!ini.ReadString("Files", "ParFile" + std::to_string(count + 1), "").empty()) ++count;
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(ini.ReadString("Long", "Key", "").size(), 1u << 20);
  // Names and values are whole byte strings, so NUL does not end them.
  EXPECT_EQ(ini.ReadString("Binary\0Name"s, "K\xFF", "none"), "\0v"s);
  // Adding a key to a section with 10,000 others, followed by more sections, must still put it in
  // [Files].
  ini.WriteString("Files", "ParFile10001", "last.par");
  EXPECT_EQ(ini.ReadString("Files", "ParFile10001", ""), "last.par");
  EXPECT_EQ(ini.ReadSection("Files").size(), 10001u);
}

}  // namespace

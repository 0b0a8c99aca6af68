/*
 * Tests the platform file helpers against real files in a scratch folder: existence checks that
 * tell files from folders, extension replacement, the executable's and settings file's locations,
 * folder creation, the temporary folder and wildcard search. OverrideExecutablePath redirects
 * ExecutablePath, and with it ExecutableFolder, SettingsFilePath and SettingsFolder; each test
 * that sets it resets it with an empty path. Environment variables belong to the whole process, so
 * the tests change them through ScopedEnv or restore them by hand.
 */
#include "fileservices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratchfolder.h"

using namespace varnel::platform;
using varnel::test::TScratchFolder;

namespace {

using Files = std::vector<std::string>;

#ifdef _WIN32
// The separator the helpers append when a folder lacks one; TempFolder turns "/var/tmp" into
// "/var/tmp" plus this character.
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

TEST(FileServices, FilesAndFolders) {
  TScratchFolder folder;
  const std::string file = folder.Write("a.txt", "x");
  std::filesystem::create_directory(folder.Folder() + "sub");
  EXPECT_TRUE(FileExists(file));
  // FileExists means an ordinary file: a folder at the path gives false.
  EXPECT_FALSE(FileExists(folder.Folder() + "sub"));
  EXPECT_FALSE(FileExists(folder.Folder() + "missing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(folder.Folder() + "sub"));
  EXPECT_TRUE(DirectoryExists(folder.Folder()));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(DirectoryExists(folder.Folder() + "missing"));
}

TEST(FileServices, ChangeFileExt) {
  // Only the text after the last dot of the last path component is replaced. A dot in a folder
  // name, as in "/opt/v.d/varnel", does not count, so ".ini" is appended. "archive.tar.gz" loses
  // only ".gz", and a trailing dot counts as an empty extension.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/varnel/varnel", "/opt/varnel/varnel.ini"},
      {"/opt/varnel/varnel.exe", "/opt/varnel/varnel.ini"},
      {"/opt/v.d/varnel", "/opt/v.d/varnel.ini"},
      {"archive.tar.gz", "archive.tar.ini"},
      {"name.", "name.ini"},
      {"varnel", "varnel.ini"},
      {"", ".ini"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ChangeFileExt(path, ".ini"), expected) << path;
}

TEST(FileServices, ExecutableAndSettingsFile) {
  EXPECT_TRUE(FileExists(ExecutablePath()));
  EXPECT_EQ(ExecutableFolder().back(), kSep);
  // The folder must be a prefix of the path, namely the path up to and including its last
  // separator.
  EXPECT_EQ(ExecutablePath().rfind(ExecutableFolder(), 0), 0u);

  OverrideExecutablePath("/opt/varnel/varnel");
  EXPECT_EQ(ExecutablePath(), "/opt/varnel/varnel");
  EXPECT_EQ(ExecutableFolder(), "/opt/varnel/");
  // An empty override goes back to the running test binary's real path.
  OverrideExecutablePath("");
  EXPECT_TRUE(FileExists(ExecutablePath()));
}

// Sets an environment variable (or removes it, for nullptr) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string at once, because setenv may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Puts back the earlier value, or removes the variable if it was unset before construction.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty means the variable was unset, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

// Which settings file the programs use: a portable copy's beside the executable,
// else the user's under XDG_CONFIG_HOME or HOME. "@" stands for the scratch folder.
TEST(FileServices, SettingsFileOfPortableCopyOrUser) {
  struct Case {
    const char* what;
    const char* besideExe;  // what lies at bin/varnel.ini: "" nothing, "file", "folder"
    const char* xdg;        // nullptr: unset
    const char* home;
    const char* expected;
  };
#ifdef _WIN32
  // On Windows "xdg" stands for APPDATA; HOME plays no part.
  const Case cases[] = {
      {"portable copy wins over the user's file", "file", "@appdata", "@home", "@bin/varnel.ini"},
      {"an unreadable portable entry is still the one", "folder", "@appdata", "@home", "@bin/varnel.ini"},
      {"APPDATA", "", "@appdata", "@home", "@appdata\\Varnel\\varnel.ini"},
      {"APPDATA with a trailing separator", "", "@appdata\\", "@home", "@appdata\\Varnel\\varnel.ini"},
      {"beside the executable without APPDATA", "", nullptr, "@home", "@bin/varnel.ini"},
  };
  const char* const kUserVariable = "APPDATA";
#else
  const Case cases[] = {
      {"portable copy wins over the user's file", "file", "@xdg", "@home", "@bin/varnel.ini"},
      {"an unreadable portable entry is still the one", "folder", "@xdg", "@home", "@bin/varnel.ini"},
      {"XDG_CONFIG_HOME", "", "@xdg", "@home", "@xdg/varnel/varnel.ini"},
      {"XDG_CONFIG_HOME with a trailing slash", "", "@xdg/", "@home", "@xdg/varnel/varnel.ini"},
      {"HOME when XDG_CONFIG_HOME is unset", "", nullptr, "@home", "@home/.config/varnel/varnel.ini"},
      {"HOME when XDG_CONFIG_HOME is empty", "", "", "@home/", "@home/.config/varnel/varnel.ini"},
      {"a relative XDG_CONFIG_HOME is ignored", "", "rel/xdg", "@home", "@home/.config/varnel/varnel.ini"},
      {"beside the executable without any home", "", nullptr, nullptr, "@bin/varnel.ini"},
  };
  const char* const kUserVariable = "XDG_CONFIG_HOME";
#endif
  for (const Case& c : cases) {
    TScratchFolder scratch;
    // Turns a leading "@" into the scratch folder and nullptr into an empty string. For example,
    // "@xdg/" becomes the scratch folder followed by "xdg/".
    const auto at = [&](const char* text) -> std::string {
      if (!text) return {};
      const std::string s = text;
      return s.starts_with('@') ? scratch.Folder() + s.substr(1) : s;
    };
    std::filesystem::create_directory(scratch.Folder() + "bin");
    if (std::string(c.besideExe) == "file") scratch.Write("bin/varnel.ini", "");
    if (std::string(c.besideExe) == "folder") std::filesystem::create_directory(scratch.Folder() + "bin/varnel.ini");
    const std::string xdg = at(c.xdg);
    const std::string home = at(c.home);
    // Both guards live inside the loop body, so each case's variables are restored before the next
    // case sets its own.
    ScopedEnv xdgEnv(kUserVariable, c.xdg ? xdg.c_str() : nullptr);
    ScopedEnv homeEnv("HOME", c.home ? home.c_str() : nullptr);
    // The executable is placed in scratch "bin", so bin/varnel.ini is the file beside it; no real
    // file at bin/varnel is needed.
    OverrideExecutablePath(scratch.Folder() + "bin/varnel");
    EXPECT_EQ(SettingsFilePath(), at(c.expected)) << c.what;
    const std::string expectedFolder = at(c.expected);
    // SettingsFolder is the settings path cut after its last '/' or '\\'. For example,
    // "@xdg/varnel/varnel.ini" gives "@xdg/varnel/".
    EXPECT_EQ(SettingsFolder(), expectedFolder.substr(0, expectedFolder.find_last_of("/\\") + 1)) << c.what;
  }
  OverrideExecutablePath("");
}

TEST(FileServices, CreateFolderOfMakesMissingFolders) {
  TScratchFolder scratch;
  // Makes every missing folder of the path but not the file itself. It returns true again when the
  // folders already exist.
  EXPECT_TRUE(CreateFolderOf(scratch.Folder() + "a/b/c/varnel.ini"));
  EXPECT_TRUE(DirectoryExists(scratch.Folder() + "a/b/c"));
  EXPECT_FALSE(FileExists(scratch.Folder() + "a/b/c/varnel.ini"));
  EXPECT_TRUE(CreateFolderOf(scratch.Folder() + "a/b/c/varnel.ini"));  // already there
  scratch.Write("plain", "x");
  // Fails when a component of the path is an ordinary file.
  EXPECT_FALSE(CreateFolderOf(scratch.Folder() + "plain/sub/varnel.ini"));  // a file in the way
}

TEST(FileServices, TempFolderEndsInSeparator) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv for the same reason as in ScopedEnv; saved only records whether TMPDIR
  // was set.
  const std::string previous = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  // The separator is appended only when missing, as the next call with "/var/tmp/" shows.
  EXPECT_EQ(TempFolder(), std::string("/var/tmp") + kSep);
  setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(TempFolder(), "/var/tmp/");
  unsetenv("TMPDIR");
#ifdef _WIN32
  EXPECT_EQ(TempFolder().back(), kSep);  // the system's, from GetTempPath
#else
  // With TMPDIR unset, POSIX falls back to /tmp/.
  EXPECT_EQ(TempFolder(), "/tmp/");
#endif
  if (saved) setenv("TMPDIR", previous.c_str(), 1);
}

TEST(FileServices, FindFilesListsMatchingOrdinaryFilesSorted) {
  TScratchFolder folder;
  const std::string& dir = folder.Folder();
  // "[x].txt" shows that brackets match literally. It also sorts first, because '[' comes before
  // 'a' in byte order.
  for (const char* name : {"c.txt", "a.txt", "b.txt", "d.dat", "ab.txt", "[x].txt"}) folder.Write(name, "x");
  // The folder e.txt matches the pattern but is excluded, because only ordinary files are listed.
  std::filesystem::create_directory(dir + "e.txt");

  EXPECT_EQ(FindFiles(dir + "*.txt"),
            (Files{dir + "[x].txt", dir + "a.txt", dir + "ab.txt", dir + "b.txt", dir + "c.txt"}));
  // '?' stands for exactly one character, so "ab.txt" is left out.
  EXPECT_EQ(FindFiles(dir + "?.txt"), (Files{dir + "a.txt", dir + "b.txt", dir + "c.txt"}));
  EXPECT_EQ(FindFiles(dir + "[x].*"), Files{dir + "[x].txt"});
  EXPECT_EQ(FindFiles(dir + "d.dat"), Files{dir + "d.dat"});
  EXPECT_EQ(FindFiles(dir + "e.txt"), Files{});
  EXPECT_EQ(FindFiles(dir + "*.none"), Files{});
  // A missing folder gives an empty list rather than an error, and so does a bare folder with no
  // name pattern.
  EXPECT_EQ(FindFiles(dir + "missing/*.txt"), Files{});
  EXPECT_EQ(FindFiles(dir), Files{});
}

TEST(FileServices, FindFilesKeepsARelativeFolder) {
  TScratchFolder folder;
  std::filesystem::create_directory(folder.Folder() + "data");
  for (const char* name : {"data/b.txt", "data/a.txt", "top.txt"}) folder.Write(name, "x");
  const auto previous = std::filesystem::current_path();
  // The current folder is process-wide, so both searches run first and the old folder is restored
  // before any check.
  std::filesystem::current_path(folder.Folder());
  const Files inData = FindFiles("data/*.txt");
  const Files here = FindFiles("*.txt");
  std::filesystem::current_path(previous);
  // Results keep the relative folder as written in the pattern instead of becoming absolute paths.
  EXPECT_EQ(inData, (Files{"data/a.txt", "data/b.txt"}));
  EXPECT_EQ(here, Files{"top.txt"});
}

}  // namespace

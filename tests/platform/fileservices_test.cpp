#include "fileservices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratchfolder.h"

using namespace varnel::platform;
using varnel::testing::ScratchFolder;

namespace {

using Files = std::vector<std::string>;

TEST(FileServices, FilesAndFolders) {
  ScratchFolder folder;
  const std::string file = folder.Write("a.txt", "x");
  std::filesystem::create_directory(folder.Path() + "sub");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(folder.Path() + "sub"));
  EXPECT_FALSE(FileExists(folder.Path() + "missing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(folder.Path() + "sub"));
  EXPECT_TRUE(DirectoryExists(folder.Path()));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(DirectoryExists(folder.Path() + "missing"));
}

TEST(FileServices, ChangeFileExt) {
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
  EXPECT_EQ(ExecutableFolder().back(), '/');
  EXPECT_EQ(ExecutablePath().rfind(ExecutableFolder(), 0), 0u);

  OverrideExecutablePath("/opt/varnel/varnel");
  EXPECT_EQ(ExecutablePath(), "/opt/varnel/varnel");
  EXPECT_EQ(ExecutableFolder(), "/opt/varnel/");
  EXPECT_EQ(SettingsFilePath(), "/opt/varnel/varnel.ini");
  OverrideExecutablePath("");
  EXPECT_TRUE(FileExists(ExecutablePath()));
}

TEST(FileServices, TempFolderEndsInSeparator) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(TempFolder(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempFolder(), "/tmp/");
  if (saved) setenv("TMPDIR", previous.c_str(), 1);
}

TEST(FileServices, FindFilesListsMatchingOrdinaryFilesSorted) {
  ScratchFolder folder;
  const std::string& dir = folder.Path();
  for (const char* name : {"c.txt", "a.txt", "b.txt", "d.dat", "ab.txt", "[x].txt"}) folder.Write(name, "x");
  std::filesystem::create_directory(dir + "e.txt");

  EXPECT_EQ(FindFiles(dir + "*.txt"),
            (Files{dir + "[x].txt", dir + "a.txt", dir + "ab.txt", dir + "b.txt", dir + "c.txt"}));
  EXPECT_EQ(FindFiles(dir + "?.txt"), (Files{dir + "a.txt", dir + "b.txt", dir + "c.txt"}));
  EXPECT_EQ(FindFiles(dir + "[x].*"), Files{dir + "[x].txt"});
  EXPECT_EQ(FindFiles(dir + "d.dat"), Files{dir + "d.dat"});
  EXPECT_EQ(FindFiles(dir + "e.txt"), Files{});
  EXPECT_EQ(FindFiles(dir + "*.none"), Files{});
  EXPECT_EQ(FindFiles(dir + "missing/*.txt"), Files{});
  EXPECT_EQ(FindFiles(dir), Files{});
}

TEST(FileServices, FindFilesKeepsARelativeFolder) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Path() + "data");
  for (const char* name : {"data/b.txt", "data/a.txt", "top.txt"}) folder.Write(name, "x");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const Files inData = FindFiles("data/*.txt");
  const Files here = FindFiles("*.txt");
  std::filesystem::current_path(previous);
  EXPECT_EQ(inData, (Files{"data/a.txt", "data/b.txt"}));
  EXPECT_EQ(here, Files{"top.txt"});
}

}  // namespace

/*
 * Reads and writes the ordered list of structure files in the settings file, and resolves each
 * entry to an existing path.
 */
#include "sapfuncs.h"

#include "fileservices.h"

namespace varnel {

namespace {
constexpr const char* kFilesSection = "Files";

// Numbering starts at 1: ParFileKey(2) gives "ParFile2".
std::string ParFileKey(size_t number) { return "ParFile" + std::to_string(number); }
}  // namespace

// Checks three places in order, the entry as written first, so a relative entry found in the
// working folder wins over the other two. The folders are joined to the entry by plain
// concatenation.
std::string LocateStructureFile(const std::string& entry) {
  if (platform::FileExists(entry)) return entry;
  const std::string underSettings = platform::SettingsFolder() + entry;
  if (platform::FileExists(underSettings)) return underSettings;
  const std::string underExecutable = platform::ExecutableFolder() + entry;
  if (platform::FileExists(underExecutable)) return underExecutable;
  return {};
}

void ReadStructureFileList(const platform::TIniFile& ini, std::vector<std::string>& list) {
  for (size_t number = 1;; ++number) {
    const std::string entry = ini.ReadString(kFilesSection, ParFileKey(number), "");
    // The first empty value ends the list, so an entry after a gap is never read.
    if (entry.empty()) break;
    if (!LocateStructureFile(entry).empty()) list.push_back(entry);
  }
}

void WriteStructureFileList(platform::TIniFile& ini, const std::vector<std::string>& list) {
  ini.EraseSection(kFilesSection);
  for (size_t i = 0; i < list.size(); ++i) ini.WriteString(kFilesSection, ParFileKey(i + 1), list[i]);
}

}  // namespace varnel

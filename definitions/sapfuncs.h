#pragma once
// The list of structure definition files in the settings file: section
// "Files", keys "ParFile1", "ParFile2" ... without gaps.
#include <string>
#include <vector>

#include "inifile.h"

namespace varnel {

// Appends the entries from ParFile1 on, stopping at the first missing or empty
// key. An entry is kept, as written, only when LocateStructureFile finds it;
// other entries are dropped silently.
void ReadStructureFileList(const platform::TIniFile& ini, std::vector<std::string>& list);

// Erases section "Files" and writes the entries as ParFile1, ParFile2 ... in
// order. Throws TIniError when the settings file cannot be written.
void WriteStructureFileList(platform::TIniFile& ini, const std::vector<std::string>& list);

// `entry` as written when a file exists there, else under the settings file's
// folder, else under the executable's folder; empty when none exists.
[[nodiscard]] std::string LocateStructureFile(const std::string& entry);

}  // namespace varnel

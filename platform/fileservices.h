#pragma once
// File services the program needs from the system: existence tests, the
// executable's folder, the temporary folder and wildcard search. Qt-free.
#include <string>
#include <vector>

namespace varnel::platform {

// True when `path` names an existing ordinary file (not a folder).
[[nodiscard]] bool FileExists(const std::string& path);
// True when `path` names an existing folder.
[[nodiscard]] bool DirectoryExists(const std::string& path);

// Full path of the running executable (/proc/self/exe; argv[0] as fallback).
[[nodiscard]] std::string ExecutablePath();
// Folder of the executable, ending in a path separator.
[[nodiscard]] std::string ExecutableFolder();
// For tests and the CLI: make ExecutablePath() answer `path` instead.
void OverrideExecutablePath(const std::string& path);

// `path` with its extension replaced by `ext` (".ini"); a name without an
// extension gets `ext` appended.
[[nodiscard]] std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The settings file both programs share. A `varnel.ini` in the executable's
// folder wins (a portable copy; one that is there but cannot be read is still
// the one, so its errors are told instead of another file being used).
// Otherwise the user's file: $XDG_CONFIG_HOME/varnel/varnel.ini, where that is
// an absolute path, else $HOME/.config/varnel/varnel.ini; on Windows
// %APPDATA%\Varnel\varnel.ini. Without any of these, the one beside the
// executable. Decided at each call, from the files and environment as they are.
[[nodiscard]] std::string SettingsFilePath();
// Folder of SettingsFilePath(), ending in a path separator: relative structure
// file entries are read from here.
[[nodiscard]] std::string SettingsFolder();

// Makes the folder that will hold `path` and any missing folders above it.
// Returns false when a folder could not be made.
bool CreateFolderOf(const std::string& path);

// The system's temporary folder, ending in a path separator.
[[nodiscard]] std::string TempFolder();

// Ordinary files matching a pattern whose last part may hold * and ?; the
// folder part of the pattern is kept in each result. Sorted by name. A pattern
// without wildcards gives the file itself when it exists.
[[nodiscard]] std::vector<std::string> FindFiles(const std::string& pattern);

}  // namespace varnel::platform

/*
 * Answers questions about files and folders with stat, opendir and the process's own /proc entries
 * on POSIX, and with Windows calls where the build targets it. ExecutablePath first returns any
 * path set by OverrideExecutablePath, which shares one mutex with it, and otherwise asks the
 * system. ExecutableFolder and SettingsFilePath build on that path, and FolderOf cuts a path back
 * to its folder for SettingsFolder and CreateFolderOf. FindFiles splits a pattern into a folder
 * and a last part, and checks a plain name directly. A wildcard name is instead matched with
 * Matches against each entry of the folder, and only ordinary files are kept, sorted.
 */
#include "fileservices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace varnel::platform {

namespace {

// Both statics are function-local, so each is made on first call and no order of static
// initialisation across files matters.
std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

// Empty means no override is set, and ExecutablePath then asks the system.
std::string& OverriddenPath() {
  static std::string path;
  return path;
}

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
constexpr char kSeparator = '\\';
#else
constexpr const char* kSeparators = "/";
constexpr char kSeparator = '/';

// Follows symbolic links to an absolute path; when realpath fails, for instance because the file
// is gone, the path comes back unchanged and possibly relative.
std::string Absolute(const std::string& path) {
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    return result;
  }
  return path;
}

// The name the program was started by, from the kernel's copy of its arguments.
std::string FirstArgument() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  // Arguments are separated by zero bytes, so reading up to the first one gives only the program
  // name; an unreadable file gives empty text, which is returned as it is.
  std::getline(in, arg, '\0');
  return arg.empty() ? arg : Absolute(arg);
}
#endif

// The separator is kept: "/a/b/c.ini" gives "/a/b/", and a bare name gives "./", so a file name
// can always be appended.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string(".") + kSeparator : path.substr(0, slash + 1);
}

bool SameChar(char a, char b) {
#ifdef _WIN32
  // Windows file names do not tell case apart.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
#else
  return a == b;
#endif
}

// `name` matches `pattern`, in which * stands for any run of characters and ?
// for one; every other character, [ and \ included, only for itself.
bool Matches(std::string_view pattern, std::string_view name) {
  // Backtracks only to the latest star: starP and starN record where it was and how much of the
  // name it has taken, and on a mismatch the star takes one more character. For "a*c" against
  // "abbc", the star takes nothing, then "b", then "bb", until 'c' lines up.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameChar(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to an ordinary file counts.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutablePath() {
  {
    std::lock_guard lock(OverrideMutex());
    if (!OverriddenPath().empty()) return OverriddenPath();
  }
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, n);
#else
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so its returned length bounds the copy; on failure the
  // first argument is used.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return FirstArgument();
#endif
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

void OverrideExecutablePath(const std::string& path) {
  std::lock_guard lock(OverrideMutex());
  OverriddenPath() = path;
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of(kSeparators);
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot counts only inside the last part of the path: "dir.d/name" gives "dir.d/name.ini", and
  // ".profile" becomes ".ini".
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

namespace {
constexpr const char* kSettingsName = "varnel.ini";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

std::string SettingsFilePath() {
  const std::string portable = ExecutableFolder() + kSettingsName;
#ifdef _WIN32
  struct stat st {};
  if (stat(portable.c_str(), &st) == 0) return portable;
  std::string appData = Environment("APPDATA");
  if (appData.empty()) return portable;
  if (appData.find_last_of(kSeparators) != appData.size() - 1) appData += kSeparator;
  return appData + "Varnel\\" + kSettingsName;
#else
  struct stat st {};
  // lstat also succeeds for a dangling link or an unreadable file, so such a portable copy still
  // wins.
  if (lstat(portable.c_str(), &st) == 0) return portable;
  // Relative XDG values are to be ignored.
  std::string config = Environment("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls back to HOME; a HOME that is not absolute leaves only
  // the portable path.
  if (!config.starts_with('/')) {
    const std::string home = Environment("HOME");
    if (!home.starts_with('/')) return portable;
    config = home + (home.ends_with('/') ? "" : "/") + ".config";
  }
  if (!config.ends_with('/')) config += '/';
  return config + "varnel/" + kSettingsName;
#endif
}

std::string SettingsFolder() { return FolderOf(SettingsFilePath()); }

bool CreateFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  // Starting at index 1 skips the leading separator of an absolute path. Each prefix is made from
  // the top down, and an existing one is accepted.
  for (size_t slash = folder.find_first_of(kSeparators, 1); slash != std::string::npos;
       slash = folder.find_first_of(kSeparators, slash + 1)) {
    const std::string part = folder.substr(0, slash);
#ifdef _WIN32
    if (part.size() == 2 && part[1] == ':') continue;  // the drive
    if (_mkdir(part.c_str()) != 0 && errno != EEXIST) return false;
#else
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
#endif
  }
  // Also catches a final folder name taken by a file, which mkdir reports as EEXIST.
  return DirectoryExists(folder);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
  char system[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof system, system);
  std::string folder = dir && *dir ? dir : std::string(system, n);
#else
  std::string folder = dir && *dir ? dir : "/tmp";
#endif
  // The result always ends in a separator, whichever source it came from.
  if (folder.find_last_of(kSeparators) != folder.size() - 1) folder += kSeparator;
  return folder;
}

std::vector<std::string> FindFiles(const std::string& pattern) {
  std::vector<std::string> found;
  const size_t slash = pattern.find_last_of(kSeparators);
  // Without a separator the current folder is scanned and results carry no folder prefix.
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string name = pattern.substr(folder.size());
  if (name.find_first_of("*?") == std::string::npos) {
    // No listing is made: the pattern names the file directly, and a pattern ending in a separator
    // gives nothing.
    if (!name.empty() && FileExists(pattern)) found.push_back(pattern);
    return found;
  }

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!Matches(name, entryName)) continue;
    std::string path = folder + entry->d_name;
    if (FileExists(path)) found.push_back(std::move(path));
  }
  closedir(dir);
  // readdir returns entries in no set order, so the list is sorted by bytes to make the result
  // repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace varnel::platform

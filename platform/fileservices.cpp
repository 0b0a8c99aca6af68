#include "fileservices.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace varnel::platform {

namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

std::string& OverriddenPath() {
  static std::string path;
  return path;
}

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
  std::getline(in, arg, '\0');
  return arg.empty() ? arg : Absolute(arg);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// fnmatch reads [ and \ as pattern syntax; in a file name they are only characters.
std::string LiteralBrackets(const std::string& pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (char c : pattern) {
    if (c == '[')
      out += "[[]";
    else
      out += c;
  }
  return out;
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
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
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return FirstArgument();
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

void OverrideExecutablePath(const std::string& path) {
  std::lock_guard lock(OverrideMutex());
  OverriddenPath() = path;
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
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
  struct stat st {};
  if (lstat(portable.c_str(), &st) == 0) return portable;
  // Relative XDG values are to be ignored.
  std::string config = Environment("XDG_CONFIG_HOME");
  if (!config.starts_with('/')) {
    const std::string home = Environment("HOME");
    if (!home.starts_with('/')) return portable;
    config = home + (home.ends_with('/') ? "" : "/") + ".config";
  }
  if (!config.ends_with('/')) config += '/';
  return config + "varnel/" + kSettingsName;
}

std::string SettingsFolder() { return FolderOf(SettingsFilePath()); }

bool CreateFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return DirectoryExists(folder);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::vector<std::string> FindFiles(const std::string& pattern) {
  std::vector<std::string> found;
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string name = pattern.substr(folder.size());
  if (name.find_first_of("*?") == std::string::npos) {
    if (!name.empty() && FileExists(pattern)) found.push_back(pattern);
    return found;
  }

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  const std::string wildcard = LiteralBrackets(name);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (fnmatch(wildcard.c_str(), entry->d_name, FNM_NOESCAPE) != 0) continue;
    std::string path = folder + entry->d_name;
    if (FileExists(path)) found.push_back(std::move(path));
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace varnel::platform

/*
 * ScratchFolder makes a uniquely named folder under TempFolder with mkdtemp. Its destructor gives
 * the owner full rights, then deletes the folder recursively, ignoring errors. Write and ReadBytes
 * move whole files in binary mode.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with all it holds.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fileservices.h"

namespace varnel::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string templ = platform::TempFolder() + "varnel-test-XXXXXX";
    // mkdtemp fills in the six X's in place; on failure path_ stays empty.
    if (mkdtemp(templ.data())) path_ = templ + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // This lets a test that made the folder read-only still have it deleted.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder, ending in '/'.
  [[nodiscard]] const std::string& Path() const { return path_; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + name;
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace varnel::testing

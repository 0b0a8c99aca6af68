#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with all it holds (its rights given back first, so a test that took them
// away leaves nothing behind). Readable by everyone, so that a child process
// that gave up its rights still reaches it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace varnel::test {

class TScratchFolder {
 public:
  TScratchFolder() {
    std::string base = std::filesystem::temp_directory_path().string();
    if (base.back() != '/' && base.back() != '\\') base += '/';
    std::string pattern = base + "varnel-test-XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern + "/";
    std::error_code ignored;
    std::filesystem::permissions(folder_,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ignored);
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder, ending in '/'.
  [[nodiscard]] const std::string& Folder() const { return folder_; }
  // The path of `name` (which may hold subfolders) in the folder.
  [[nodiscard]] std::string File(const std::string& name) const { return folder_ + name; }
  // Writes `bytes` exactly as given, making the subfolders of `name`; returns the file's path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = File(name);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::string folder_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace varnel::test

#pragma once
// A scratch folder per test, removed afterwards, and a way to put files in it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace varnel::testing {

class TScratchDir {
 public:
  TScratchDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("varnel_defs_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  [[nodiscard]] std::string Path(const std::string& name) const { return (path_ / name).string(); }
  [[nodiscard]] std::string Folder() const { return path_.string() + "/"; }

  // Writes `bytes` exactly as given and returns the file's path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace varnel::testing

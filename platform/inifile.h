#pragma once
// A settings (INI) file with the Windows profile semantics: case-insensitive
// section and key names, the first match wins, raw values (no quoting or
// escaping), a missing file reads as empty, and every write goes straight to the
// file while keeping the other sections and keys. Qt-free.
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnel::platform {

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  [[nodiscard]] const std::string& FileName() const { return fileName_; }

  // Reads go to the file each time, so another writer's changes are seen.
  [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const;
  // A value that is not a whole number reads as `defaultValue`.
  [[nodiscard]] int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  [[nodiscard]] bool SectionExists(const std::string& section) const;
  // Key names of a section, in file order.
  [[nodiscard]] std::vector<std::string> ReadSection(const std::string& section) const;

  // Writes replace the file as a whole; a file that cannot be written throws
  // TIniError naming the file, and the file on disk is left as it was.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void EraseSection(const std::string& section);

 private:
  struct Snapshot;
  // The file as last read, reused while the file stays the same, so that many
  // reads of a large file neither read nor parse it again each time. Not thread-safe.
  [[nodiscard]] const Snapshot& Load() const;
  [[noreturn]] void ThrowWriteError() const;
  void Save(const std::string& content) const;

  std::string fileName_;
  mutable std::shared_ptr<Snapshot> cache_;
};

class TIniError : public std::exception {
 public:
  explicit TIniError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace varnel::platform

#pragma once
// Files as the core reads and writes them: an ordinary file opened for
// positioned reads, and a new version of a file that replaces the old one in
// one step. The system calls behind them differ between POSIX and Windows;
// what they do does not. Qt-free.
#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::platform {

// What tells a file's version apart from another: identity, size and times
// (nanoseconds since the epoch).
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t Modified = 0;
  int64_t Changed = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The stamp of the file at `path`; false when there is none.
bool PathStamp(const std::string& path, TFileStamp& stamp);

// An ordinary file open for reading; closed with the object. Opening never
// blocks: a pipe or a folder in the file's place is refused, not waited on.
class TInputFile {
 public:
  TInputFile() = default;
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  // Opens `path`; false when it cannot be opened or is no ordinary file, and
  // Error() then tells why ("it is a folder, not a file", "it is not an
  // ordinary file", or the system's reason).
  bool Open(const std::string& path);
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] const std::string& Error() const { return error_; }
  // Whether Open() refused a folder, pipe or device rather than failing to open.
  [[nodiscard]] bool NotAFile() const { return notAFile_; }
  // Size and stamp as they were when the file was opened.
  [[nodiscard]] int64_t Size() const { return stamp_.Size; }
  [[nodiscard]] const TFileStamp& Stamp() const { return stamp_; }

  // Reads up to `n` bytes at `offset`: the count read, 0 at the end, -1 on failure.
  int64_t ReadAt(char* buffer, size_t n, int64_t offset);
  // Reads the whole file from its start into `bytes`; false on a read failure
  // (Error() tells why).
  bool ReadAll(std::string& bytes);

 private:
  int fd_ = -1;
  TFileStamp stamp_;
  std::string error_;
  bool notAFile_ = false;
};

// A new version of `target`, written to a temporary file beside it that takes
// the target's place only in Commit(), so a failing write never leaves a
// truncated file. Through a symbolic link the file it names is replaced. A
// replaced file keeps its permissions; a new one gets the usual ones.
class TReplacementFile {
 public:
  TReplacementFile() = default;
  ~TReplacementFile();  // an uncommitted file is removed
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // False, leaving nothing behind, when the temporary file cannot be made or
  // the target is read-only or no ordinary file.
  bool Create(const std::string& target);
  // False once any write failed; later writes do nothing.
  bool Write(const char* data, size_t n);
  // Puts the file in the target's place: false, with the target unchanged,
  // when a write failed, the target became read-only meanwhile, or the
  // replacement failed. `durable` waits until the bytes are on the disk.
  bool Commit(bool durable = false);
  // Removes the temporary file.
  void Discard();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
};

// Nanoseconds since the epoch, by the same clock as file times.
[[nodiscard]] int64_t NowNanoseconds();

// A block of `size` bytes, not cleared: a large one straight from the system
// (pages that are never written cost nothing), a small one from the heap;
// throws std::bad_alloc when there is none. FreeBlock takes the same size back.
[[nodiscard]] char* AllocateBlock(size_t size);
void FreeBlock(char* block, size_t size);

}  // namespace varnel::platform

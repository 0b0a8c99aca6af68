/*
 * Reads files by position and replaces files all at once over file descriptors, with Windows CRT
 * calls where the build targets it. Helpers in the unnamed namespace hide the differences in stat,
 * open and read, so TInputFile and TReplacementFile have one body each. TInputFile::Open checks
 * that the opened descriptor is an ordinary file and records its stamp; ReadAt and ReadAll then
 * read by offset. A TReplacementFile goes through Create, any number of Write calls, and then
 * Commit or Discard. A failure at any step sets failed_, so Commit removes the temporary file
 * instead of renaming it.
 */
#include "filestreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varnel::platform {

namespace {

#ifdef _WIN32
using Stat = struct _stat64;
int StatPath(const std::string& path, Stat& st) { return _stat64(path.c_str(), &st); }
int StatOpen(int fd, Stat& st) { return _fstat64(fd, &st); }
bool IsRegular(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool IsFolder(const Stat& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
bool Writable(const std::string& path, const Stat& st) {
  return _access(path.c_str(), 2) == 0 && (st.st_mode & _S_IWRITE) != 0;
}
// Windows stat times here hold whole seconds, so stamps change only across a second boundary.
int64_t Nanoseconds(int64_t seconds) { return seconds * 1'000'000'000; }
TFileStamp StampOf(const Stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size, Nanoseconds(st.st_mtime),
          Nanoseconds(st.st_ctime)};
}
int OpenForReading(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int64_t ReadFrom(int fd, char* buffer, size_t n, int64_t offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  // Seeks and then reads, which moves the descriptor's position; the count is capped at INT_MAX
  // because _read returns an int.
  return _read(fd, buffer, static_cast<unsigned>(std::min<size_t>(n, INT_MAX)));
}
#else
using Stat = struct stat;
int StatPath(const std::string& path, Stat& st) { return stat(path.c_str(), &st); }
int StatOpen(int fd, Stat& st) { return fstat(fd, &st); }
bool IsRegular(const Stat& st) { return S_ISREG(st.st_mode); }
bool IsFolder(const Stat& st) { return S_ISDIR(st.st_mode); }
// root's access() ignores the mode bits: a file without write bits counts as read-only for root too.
bool Writable(const std::string& path, const Stat& st) {
  return access(path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
}
// Widened to 64 bits before multiplying, so a narrower time_t cannot overflow; 1.5 seconds gives
// 1'500'000'000.
int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
TFileStamp StampOf(const Stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}
// Non-blocking, so that a pipe cannot stall the open. Only ordinary files stay
// open, and on them the flag changes nothing: reads never wait.
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int64_t ReadFrom(int fd, char* buffer, size_t n, int64_t offset) {
  ssize_t got;
  do {
    // pread leaves the descriptor's position alone; a call interrupted by a signal is retried
    // rather than reported as a failure.
    got = pread(fd, buffer, n, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}
#endif

}  // namespace

// ------------------------------------------------------------------ input

bool PathStamp(const std::string& path, TFileStamp& stamp) {
  Stat st{};
  if (StatPath(path, st) != 0) return false;
  stamp = StampOf(st);
  return true;
}

TInputFile::~TInputFile() {
  if (fd_ >= 0) close(fd_);
}

bool TInputFile::Open(const std::string& path) {
  // A previous file is closed and the error and flag are reset, so a failed Open leaves the object
  // closed.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  error_.clear();
  notAFile_ = false;
  Stat st{};
#ifdef _WIN32
  // Windows refuses to open a folder with a plain "permission denied".
  if (StatPath(path, st) == 0 && !IsRegular(st)) {
    error_ = IsFolder(st) ? "it is a folder, not a file" : "it is not an ordinary file";
    notAFile_ = true;
    return false;
  }
#endif
  const int fd = OpenForReading(path);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // The type is checked on the opened descriptor, not the path, so a folder or pipe swapped in
  // after a stat cannot get through.
  if (StatOpen(fd, st) != 0) {
    error_ = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!IsRegular(st)) {
    error_ = IsFolder(st) ? "it is a folder, not a file" : "it is not an ordinary file";
    notAFile_ = true;
    close(fd);
    return false;
  }
  fd_ = fd;
  // The stamp comes from the same fstat, so Size() and Stamp() describe exactly the file that was
  // opened.
  stamp_ = StampOf(st);
  return true;
}

int64_t TInputFile::ReadAt(char* buffer, size_t n, int64_t offset) {
  if (fd_ < 0) return -1;
  return ReadFrom(fd_, buffer, n, offset);
}

bool TInputFile::ReadAll(std::string& bytes) {
  // One byte beyond the known size, so an unchanged file fills in one pass and the next read
  // returns 0. A file that grew is still read in full, because the buffer grows to twice its size
  // plus 4096 whenever it fills.
  bytes.resize(static_cast<size_t>(stamp_.Size) + 1);
  size_t used = 0;
  while (true) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2 + 4096);
    // Offsets come from used, so ReadAll always starts at the file's beginning.
    const int64_t n = ReadAt(bytes.data() + used, bytes.size() - used, static_cast<int64_t>(used));
    if (n < 0) {
      error_ = std::strerror(errno);
      bytes.resize(used);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return true;
}

// ------------------------------------------------------------------ replacement

TReplacementFile::~TReplacementFile() { Discard(); }

bool TReplacementFile::Create(const std::string& target) {
  // Discards first, so reusing the object never leaves an earlier temporary file behind.
  Discard();
  failed_ = false;
#ifdef _WIN32
  char full[MAX_PATH];
  target_ = _fullpath(full, target.c_str(), sizeof full) ? std::string(full) : target;
  static unsigned counter = 0;
  // Names come from the process id and a counter and are opened with _O_EXCL. A name that already
  // exists is skipped; any other error ends the attempts.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = target_ + ".varnel-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    fd_ = _open(temp_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  Stat st{};
  if (StatPath(target_, st) == 0 && (!IsRegular(st) || !Writable(target_, st))) {
    Discard();
    return false;
  }
#else
  char resolved[PATH_MAX];
  // realpath follows links, so the file a link names is replaced and the link stays. A target that
  // does not exist yet keeps its given path.
  target_ = realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
  std::string name = target_ + ".varnel-XXXXXX";
  // mkstemp fills in the X's and creates the file exclusively, so two writers never share a
  // temporary file.
  fd_ = mkstemp(name.data());
  if (fd_ < 0) return false;
  temp_ = name;
  Stat st{};
  if (StatPath(target_, st) == 0) {
    // A read-only file stays as it is: the rename would replace it all the same.
    if (!IsRegular(st) || !Writable(target_, st)) {
      Discard();
      return false;
    }
    // Copies the target's permission bits, including set-id and sticky bits; if that fails, Commit
    // will not install the file.
    if (fchmod(fd_, st.st_mode & 07777) != 0) failed_ = true;
  } else {
    // The umask can only be read by setting it, so it is restored at once; the new file gets 0666
    // minus the mask.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0) failed_ = true;
  }
#endif
  return true;
}

bool TReplacementFile::Write(const char* data, size_t n) {
  // A write that fails or returns 0 sets failed_, after which each call returns false at once. A
  // short write continues from where it stopped.
  while (!failed_ && n > 0) {
#ifdef _WIN32
    const int done = _write(fd_, data, static_cast<unsigned>(std::min<size_t>(n, INT_MAX)));
#else
    const ssize_t done = write(fd_, data, n);
    if (done < 0 && errno == EINTR) continue;
#endif
    if (done <= 0) {
      failed_ = true;
      break;
    }
    data += done;
    n -= static_cast<size_t>(done);
  }
  return !failed_;
}

bool TReplacementFile::Commit(bool durable) {
  if (fd_ < 0) return false;
#ifdef _WIN32
  if (durable && _commit(fd_) != 0) failed_ = true;
#else
  // Syncing before the rename puts the bytes on disk before they appear under the target's name.
  if (durable && fsync(fd_) != 0) failed_ = true;
#endif
  if (close(fd_) != 0) failed_ = true;
  fd_ = -1;
  // A target made read-only while it was being written is not replaced either.
  Stat st{};
  // A target that has vanished does not block the commit: StatPath fails and the rename creates
  // the file.
  if (StatPath(target_, st) == 0 && !Writable(target_, st)) failed_ = true;
#ifdef _WIN32
  const bool moved =
      !failed_ && MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  // The temporary file lies beside the target, on the same file system, so rename swaps the names
  // in one step.
  const bool moved = !failed_ && rename(temp_.c_str(), target_.c_str()) == 0;
#endif
  if (!moved) {
    Discard();
    return false;
  }
  // Clearing temp_ keeps the destructor's Discard from unlinking a name that now belongs to the
  // target.
  temp_.clear();
  return true;
}

void TReplacementFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Errors from unlink are ignored, and temp_ is cleared either way, so Discard may be called any
  // number of times.
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

// ------------------------------------------------------------------ time and memory

int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Small blocks (the first blocks of a document) come from the heap: a program
// that reads many small files reuses them instead of asking the system for
// pages and giving them back each time, which also costs every processor a
// flush of its address translations.
constexpr size_t kHeapBlockLimit = size_t{256} << 10;

char* AllocateBlock(size_t size) {
  // The same size test in FreeBlock chooses free or munmap, so both calls must be given the same
  // size.
  if (size < kHeapBlockLimit) {
    // Not cleared: what is stored in a block is written before it is read.
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
#ifdef _WIN32
  void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) throw std::bad_alloc();
#else
  // Anonymous pages come zeroed and get memory only when first touched. The huge-page hint is
  // advisory and its result is ignored.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, size, MADV_HUGEPAGE);
#endif
#endif
  return static_cast<char*>(p);
}

void FreeBlock(char* block, size_t size) {
  if (size < kHeapBlockLimit) {
    std::free(block);
    return;
  }
#ifdef _WIN32
  VirtualFree(block, 0, MEM_RELEASE);
#else
  munmap(block, size);
#endif
}

}  // namespace varnel::platform

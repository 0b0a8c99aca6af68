// Writes a document as an IDoc flat file. The output goes to a temporary file
// beside the target, which replaces the target only when every byte was
// written, so a failing write never leaves a truncated file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "sapdef.h"
#include "utf8text.h"

namespace varnel {

namespace {

constexpr size_t kFlushSize = size_t{1} << 20;

class OutputFile {
 public:
  // Creates a temporary file in the target's folder; ok() tells whether it worked.
  explicit OutputFile(const std::string& target) {
    // Write through a symbolic link to the file it names.
    char resolved[PATH_MAX];
    target_ = realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
    std::string pattern = target_ + ".varnel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) return;
    temp_ = name.data();
    struct stat st {};
    // A replaced file keeps its permissions; a new one gets the usual ones.
    if (stat(target_.c_str(), &st) == 0) {
      // A read-only file stays as it is: the rename would replace it although
      // it may not be written (root's access() ignores the mode bits).
      if (!S_ISREG(st.st_mode) || access(target_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0) {
        Discard();
        return;
      }
      if (fchmod(fd_, st.st_mode & 07777) != 0) failed_ = true;
    } else {
      mode_t mask = umask(0);
      umask(mask);
      if (fchmod(fd_, 0666 & ~mask) != 0) failed_ = true;
    }
  }
  ~OutputFile() { Discard(); }

  [[nodiscard]] bool ok() const { return fd_ >= 0; }

  void Append(std::string_view bytes) {
    buffer_.append(bytes);
    FlushIfFull();
  }
  // The pending output, for callers that build a record in place.
  std::string& Buffer() { return buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= kFlushSize) Flush();
  }

  // Writes what is left and puts the file in the target's place.
  bool Commit() {
    Flush();
    if (!failed_ && close(fd_) != 0) failed_ = true;
    fd_ = -1;
    // A target made read-only while it was being written is not replaced either.
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0 && (access(target_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0))
      failed_ = true;
    if (failed_ || rename(temp_.c_str(), target_.c_str()) != 0) {
      unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  void Flush() {
    size_t done = 0;
    while (!failed_ && done < buffer_.size()) {
      ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        break;
      }
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

  void Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

}  // namespace

bool TIDoc::WriteIDocFile(const std::string& fileName) {
  OutputFile out(fileName);
  if (!out.ok()) return false;
  if (onWriteProgress_) onWriteProgress_(-1, Count());
  const bool convert = (codePage_.Internal & 0xFFFF) != (codePage_.External & 0xFFFF);
  std::unique_ptr<platform::CodePageConverter> converter;
  if (convert)
    converter = std::make_unique<platform::CodePageConverter>(codePage_.Internal & 0xFFFF, codePage_.External & 0xFFFF);
  const bool extUtf8 = (codePage_.External & 0xFFFF) == utf8::CodePage;
  std::string line;
  for (const auto& record : records_) {
    // Without conversion the record is built right in the output buffer.
    std::string& target = convert ? line : out.Buffer();
    if (convert) line.clear();
    const size_t start = out.Buffer().size();
    record->AppendPaddedFields(target);
    if (convert) {
      converter->Convert(line, out.Buffer());
    }
    std::string& bytes = out.Buffer();
    // In a UTF-8 file the blank fill counts characters.
    const std::string_view line(bytes.data() + start, bytes.size() - start);
    const size_t written = extUtf8 ? utf8::CountChars(line) : line.size();
    const size_t width = record->IsDataRecord() ? 1063 : static_cast<size_t>(std::max(record->TotalLength(), 0));
    if (useDelimiter_) {
      bytes.append(delimiter_);
    } else if (written < width) {
      bytes.append(width - written, ' ');
    }
    out.FlushIfFull();
    if (onWriteProgress_) onWriteProgress_(1, -1);
  }
  return out.Commit();
}

}  // namespace varnel

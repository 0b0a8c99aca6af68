// Writing a file so that a failure never leaves a half-written one: the bytes
// go to a temporary file in the target's folder, renamed over the target at
// the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "idocformats.h"

namespace varnel {

TOutputFile::TOutputFile(const std::string& target) {
  char resolved[PATH_MAX];
  target_ = realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : target;
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || access(target_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0))
    throw EVarnelError("Cannot write file " + target + ": it is not a writable file");
  std::string pattern = target_ + ".varnel-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw EVarnelError("Cannot write file " + target + ": " + std::strerror(errno));
  temp_ = name.data();
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) failed_ = true;
}

TOutputFile::~TOutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

bool TOutputFile::Write(std::string_view bytes) {
  size_t done = 0;
  while (!failed_ && done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed_ = true;
    else done += static_cast<size_t>(n);
  }
  return !failed_;
}

void TOutputFile::Commit() {
  const int error = failed_ ? errno : 0;
  if (close(fd_) != 0) failed_ = true;
  fd_ = -1;
  if (!failed_ && rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return;
  }
  unlink(temp_.c_str());
  temp_.clear();
  throw EVarnelError("Cannot write file " + target_ + (error ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace varnel

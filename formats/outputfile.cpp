// Writing a file so that a failure never leaves a half-written one: the bytes
// go to a temporary file in the target's folder, which takes the target's
// place at the end (the platform's replacement file).
#include <memory>

#include "filestreams.h"
#include "idocformats.h"

namespace varnel {

TOutputFile::TOutputFile(const std::string& target)
    : target_(target), file_(std::make_unique<platform::TReplacementFile>()) {
  if (!file_->Create(target)) throw EVarnelError("Cannot write file " + target + ": it is not a writable file");
}

TOutputFile::~TOutputFile() = default;

bool TOutputFile::Write(std::string_view bytes) { return file_->Write(bytes.data(), bytes.size()); }

void TOutputFile::Commit() {
  if (!file_->Commit()) throw EVarnelError("Cannot write file " + target_);
}

}  // namespace varnel

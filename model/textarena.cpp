#include "textarena.h"

#include <cstring>
#include <new>

#include "filestreams.h"

namespace varnel {

namespace {
// Large enough that a file of hundreds of MB takes a handful of blocks; pages
// that are never written cost nothing.
constexpr size_t kBlockSize = size_t{64} << 20;
}  // namespace

TTextArena::~TTextArena() {
  for (const Block& b : blocks_) platform::FreeBlock(b.data, b.size);
}

char* TTextArena::Allocate(size_t size) {
  if (size > left_) {
    size_t blockSize = size > kBlockSize ? size : kBlockSize;
    char* p = platform::AllocateBlock(blockSize);
    blocks_.push_back({p, blockSize});
    cur_ = p;
    left_ = blockSize;
    reserved_ += blockSize;
  }
  char* result = cur_;
  cur_ += size;
  left_ -= size;
  return result;
}

std::string_view TTextArena::Store(std::string_view text) {
  if (text.empty()) return {};
  char* p = Allocate(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

}  // namespace varnel

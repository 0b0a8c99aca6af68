#include "textarena.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filestreams.h"

namespace varnel {

namespace {
// Blocks grow from a small first one, so that a small file does not pay for a
// block it barely writes (a huge page is cleared whole when first touched),
// up to a size at which a file of hundreds of MB takes a handful of blocks.
constexpr size_t kFirstBlockSize = size_t{64} << 10;
constexpr size_t kBlockSize = size_t{64} << 20;
}  // namespace

TTextArena::~TTextArena() {
  for (const Block& b : blocks_) platform::FreeBlock(b.data, b.size);
}

char* TTextArena::Allocate(size_t size) {
  if (size > left_) {
    const size_t next = blocks_.empty() ? kFirstBlockSize : std::min(blocks_.back().size * 2, kBlockSize);
    const size_t blockSize = std::max(size, next);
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

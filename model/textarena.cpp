#include "textarena.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace varnel {

namespace {
// Large enough that a file of hundreds of MB takes a handful of blocks; pages
// that are never written cost nothing.
constexpr size_t kBlockSize = size_t{64} << 20;
}  // namespace

TTextArena::~TTextArena() {
  for (const Block& b : blocks_) munmap(b.data, b.size);
}

char* TTextArena::Allocate(size_t size) {
  if (size > left_) {
    size_t blockSize = size > kBlockSize ? size : kBlockSize;
    void* p = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, blockSize, MADV_HUGEPAGE);
#endif
    blocks_.push_back({static_cast<char*>(p), blockSize});
    cur_ = static_cast<char*>(p);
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

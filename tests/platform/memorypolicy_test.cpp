// Freed memory kept for reuse: a block of a few MB comes from the heap rather
// than a mapping of its own, and stays with the process once freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "memorypolicy.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace varnel::platform {
namespace {

TEST(MemoryPolicyTest, FreedBlocksStayForTheNextRequest) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the policy speaks to the GNU C library's allocator";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer has an allocator of its own";
#else
  KeepFreedMemory();
  constexpr size_t kBlock = size_t{20} << 20;
  const size_t mappedBefore = mallinfo2().hblkhd;
  void* block = std::malloc(kBlock);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 4096);
  // Not a mapping of its own (those are given back at once when freed).
  EXPECT_LT(mallinfo2().hblkhd, mappedBefore + kBlock);
  std::free(block);
  // Kept free in the heap rather than trimmed off.
  EXPECT_GE(mallinfo2().fordblks, kBlock);
#endif
}

}  // namespace
}  // namespace varnel::platform

#include "memorypolicy.h"

#include <cstdlib>  // names the C library (__GLIBC__)

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace varnel::platform {

void KeepFreedMemory() {
#ifdef __GLIBC__
  // Kept by the allocator instead of given back, freed memory needs no fresh
  // pages (and no flush of every processor's address translations) when it
  // is asked for again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace varnel::platform

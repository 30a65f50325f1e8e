#include "shell/heap_release.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora {

void map_large_blocks_apart() {
#if defined(__GLIBC__)
  static std::once_flag once;
  // Setting the threshold also turns off its growth.
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

void give_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace velmora

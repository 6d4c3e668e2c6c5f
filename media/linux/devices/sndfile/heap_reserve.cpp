#include "heap_reserve.h"

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdlib>
#include <vector>

namespace media {

std::size_t ReserveHeap(std::size_t bytes) {
#ifdef __GLIBC__
  // Freed memory at the top of the heap is given back once there is more of
  // it than this; 0 from mallopt means the setting was refused.
  if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeptFree)) == 0) {
    return 0;
  }
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::vector<void*> blocks;
  blocks.reserve(bytes / kHeapReserveBlock + 1);
  for (std::size_t taken = 0; taken < bytes; taken += kHeapReserveBlock) {
    void* block = std::malloc(kHeapReserveBlock);
    if (block == nullptr) {
      break;
    }
    // Written through a volatile pointer, so that the writes (and with them
    // the allocation) are not optimised away.
    auto* bytes_of_block = static_cast<volatile unsigned char*>(block);
    for (std::size_t at = 0; at < kHeapReserveBlock; at += step) {
      bytes_of_block[at] = 0;
    }
    bytes_of_block[kHeapReserveBlock - 1] = 0;
    blocks.push_back(block);
  }
  // The last one first: each joins the free memory at the heap's top.
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    std::free(*block);
  }
  return blocks.size() * kHeapReserveBlock;
#else
  (void)bytes;
  return 0;
#endif
}

}  // namespace media

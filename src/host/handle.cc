// Copy of a global memory block into a new one.
#include <string.h>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "z32misc.h"

extern "C" HGLOBAL Z32_API zkMiscODuplicateHandle(HGLOBAL block) {
  using namespace z32;
  // Exactly the discarded bit: no lock count and no other flag. A discarded block with more
  // flags, like any handle that is no global block, has size 0 and fails below.
  if (GlobalFlags(block) == GMEM_DISCARDED) {
    Raise(kDuplicateDiscarded);
    return nullptr;
  }
  const SIZE_T size = GlobalSize(block);
  if (size == 0) {
    Raise(kDuplicateEmpty);
    return nullptr;
  }
  // Two bytes more than the source, left as allocated; a size that cannot grow by two is as
  // unallocatable as one the heap refuses.
  size_t bytes;
  GlobalBlock copy;
  if (AddSize(size, 2, &bytes)) copy = GlobalBlock::Alloc(GMEM_MOVEABLE, bytes);
  void* dst = copy.Lock();
  if (!dst) {
    Raise(kDuplicateNoMemory);
    return nullptr;
  }
  // The source's lock is taken once and given back once, so its lock count ends where it began.
  const void* src = GlobalLock(block);
  if (!src) {
    Raise(kDuplicateEmpty);
    return nullptr;
  }
  memcpy(dst, src, size);
  GlobalUnlock(block);
  return copy.Release();
}

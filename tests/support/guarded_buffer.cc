// Guarded test buffers: VirtualAlloc and VirtualProtect on Windows, mmap and mprotect elsewhere.
#include "support/guarded_buffer.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace z32test {
namespace {

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, GuardSide side, uint8_t fill) : size_(size) {
  size_t page = PageSize();
  // Rounds up to whole pages, because protection applies to whole pages only. With 4096-byte
  // pages, 5000 bytes take 2 data pages and the mapping is 3 pages, or 12288 bytes. A size of 0
  // takes no data page and maps the guard alone.
  size_t data_pages = (size + page - 1) / page;
  mapping_size_ = (data_pages + 1) * page;
#ifdef _WIN32
  mapping_ = VirtualAlloc(nullptr, mapping_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapping_) abort();
#else
  mapping_ =
      mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) abort();
#endif
  uint8_t* base = static_cast<uint8_t*>(mapping_);
  uint8_t* guard = side == kGuardAfter ? base + data_pages * page : base;
#ifdef _WIN32
  DWORD old_protect;
  if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old_protect)) abort();
#else
  if (mprotect(guard, page, PROT_NONE) != 0) abort();
#endif
  // Only the side facing the guard is flush. For 5000 bytes with the guard after, data starts 8192
  // - 5000 = 3192 bytes into the mapping, so it need not be aligned.
  data_ = side == kGuardAfter ? guard - size : guard + page;
  if (size) memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer() {
#ifdef _WIN32
  // MEM_RELEASE requires a size of 0 and frees the whole reservation, whereas munmap needs the
  // full length, guard page included.
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mapping_size_);
#endif
}

}  // namespace z32test

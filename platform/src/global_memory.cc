// The global heap: fixed blocks named by their data pointers, moveable blocks by table handles;
// and the process heap.
#include <stdlib.h>
#include <sys/sysinfo.h>

#include <mutex>

#include "faults.h"
#include "handle_table.h"
#include "pointer_set.h"
#include "z32win_testing.h"

namespace z32win {
namespace {

// Every block starts with this header; its data follows at the next max_align_t boundary.
enum BlockKind : uint32_t {
  kFixedBlock = 0x46495844,     // "FIXD"
  kMoveableBlock = 0x4D4F5645,  // "MOVE"
};

struct alignas(alignof(max_align_t)) BlockHeader {
  BlockKind kind;
  UINT flags;       // the GMEM_ flags it was allocated with
  size_t size;      // bytes of data; 0 for a discarded moveable block
  uint32_t handle;  // a moveable block's table handle; 0 for a fixed block
  uint32_t locks;   // a moveable block's lock count
};

void* DataOf(BlockHeader* block) {
  return block + 1;
}

// Up to 65535 moveable blocks at a time: far beyond what any call of the library holds.
constexpr uint32_t kMoveableCapacity = 0xFFFF;

// Flags this heap implements; any other bit makes GlobalAlloc fail rather than be ignored.
constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

// One lock guards the moveable table, the set of live data pointers and the fixed-block count.
struct GlobalHeap {
  HandleTable<BlockHeader*, kKindMoveable, kMoveableCapacity> moveable;
  PointerSet pointers;  // data pointers of every live block that has data
  int fixed_live = 0;
};

constinit GlobalHeap heap;

// The largest block worth asking the host for. Like a Windows commit, a block must fit the
// machine's memory and swap; beyond that the host allocator may abort (sanitizers do) rather
// than answer null. Never more than 256 GiB, or half the address space on a 32-bit host.
size_t MaxBlockBytes() {
  static const size_t max_bytes = [] {
    unsigned long long cap = sizeof(size_t) >= 8 ? (1ull << 38) : (SIZE_MAX / 2);
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
      unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
      unsigned long long commit =
          (static_cast<unsigned long long>(info.totalram) + info.totalswap) * unit;
      if (commit > 0 && commit < cap) cap = commit;
    }
    return static_cast<size_t>(cap - sizeof(BlockHeader));
  }();
  return max_bytes;
}

// The header of a live fixed block whose handle is pointer; null for anything else. Membership
// is checked before the header is read, so a foreign pointer is never dereferenced.
BlockHeader* FindFixed(HGLOBAL pointer) {
  if (!heap.pointers.Contains(pointer)) return nullptr;
  BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
  return block->kind == kFixedBlock ? block : nullptr;
}

BlockHeader* FindMoveable(HGLOBAL handle) {
  BlockHeader** slot = heap.moveable.Find(HandleBits(handle));
  return slot ? *slot : nullptr;
}

HGLOBAL AllocFixed(BlockHeader* block) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  if (!heap.pointers.Insert(DataOf(block))) return nullptr;
  ++heap.fixed_live;
  return DataOf(block);
}

HGLOBAL AllocMoveable(BlockHeader* block) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  uint32_t handle = heap.moveable.Add(block);
  if (handle == 0) return nullptr;
  block->handle = handle;
  if (block->size > 0 && !heap.pointers.Insert(DataOf(block))) {
    heap.moveable.Remove(handle);
    return nullptr;
  }
  return MakeHandle<HGLOBAL>(handle);
}

}  // namespace

void SkipMoveableSerials(uint32_t count) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  heap.moveable.Skip(count);
}

}  // namespace z32win

using namespace z32win;

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if (CountCallAndCheckFault(Z32WIN_FAULT_GLOBAL_ALLOC)) return nullptr;
  if ((uFlags & ~kKnownFlags) != 0 || dwBytes > MaxBlockBytes()) return nullptr;
  bool moveable = (uFlags & GMEM_MOVEABLE) != 0;
  // A fixed block of 0 bytes still gets one byte, so that its handle is a pointer of its own.
  size_t room = sizeof(BlockHeader) + (dwBytes == 0 && !moveable ? 1 : dwBytes);
  void* raw = (uFlags & GMEM_ZEROINIT) ? calloc(1, room) : malloc(room);
  if (!raw) return nullptr;
  BlockHeader* block = static_cast<BlockHeader*>(raw);
  block->kind = moveable ? kMoveableBlock : kFixedBlock;
  block->flags = uFlags;
  block->size = dwBytes;
  block->handle = 0;
  block->locks = 0;
  HGLOBAL handle = moveable ? AllocMoveable(block) : AllocFixed(block);
  if (!handle) free(raw);
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  if (BlockHeader* block = FindFixed(hMem)) return DataOf(block);
  BlockHeader* block = FindMoveable(hMem);
  if (!block || block->size == 0 || block->locks == UINT32_MAX) return nullptr;
  ++block->locks;
  return DataOf(block);
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  BlockHeader* block = FindMoveable(hMem);
  if (!block || block->locks == 0) return FALSE;
  --block->locks;
  return block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (!hMem) return nullptr;
  BlockHeader* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(heap.moveable.mutex());
    if (BlockHeader* block = FindFixed(hMem)) {
      heap.pointers.Erase(DataOf(block));
      --heap.fixed_live;
      doomed = block;
    } else if (BlockHeader* block = FindMoveable(hMem)) {
      // Freed whatever its lock count, as Win32 does.
      if (block->size > 0) heap.pointers.Erase(DataOf(block));
      heap.moveable.Remove(HandleBits(hMem));
      doomed = block;
    }
  }
  if (!doomed) return hMem;
  free(doomed);
  return nullptr;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  if (!heap.pointers.Contains(pMem)) return nullptr;
  const BlockHeader* block = static_cast<const BlockHeader*>(pMem) - 1;
  if (block->kind == kFixedBlock) return const_cast<LPVOID>(pMem);
  return MakeHandle<HGLOBAL>(block->handle);
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  if (BlockHeader* block = FindFixed(hMem)) return block->size;
  if (BlockHeader* block = FindMoveable(hMem)) return block->size;
  return 0;
}

UINT WINAPI GlobalFlags(HGLOBAL hMem) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  if (FindFixed(hMem)) return 0;
  BlockHeader* block = FindMoveable(hMem);
  if (!block) return GMEM_INVALID_HANDLE;
  UINT flags = block->locks < GMEM_LOCKCOUNT ? block->locks : GMEM_LOCKCOUNT;
  if (block->size == 0) flags |= GMEM_DISCARDED;
  return flags;
}

// The process heap hands out the host allocator's blocks; it has one handle and no table.
constexpr uint32_t kProcessHeap = (1u << 4) | kKindHeap;

HANDLE WINAPI GetProcessHeap(void) {
  return MakeHandle<HANDLE>(kProcessHeap);
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  if (CountCallAndCheckFault(Z32WIN_FAULT_HEAP_ALLOC)) return nullptr;
  if (HandleBits(hHeap) != kProcessHeap || dwFlags != 0 || dwBytes > MaxBlockBytes()) {
    return nullptr;
  }
  return malloc(dwBytes ? dwBytes : 1);
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  if (HandleBits(hHeap) != kProcessHeap || dwFlags != 0) return FALSE;
  free(lpMem);
  return TRUE;
}

#if Z32WIN_TEST_CONTROLS
BOOL Z32WinDiscard(HGLOBAL block_handle) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  BlockHeader** slot = heap.moveable.Find(HandleBits(block_handle));
  if (!slot) return FALSE;
  BlockHeader* block = *slot;
  if (block->size == 0) return TRUE;
  heap.pointers.Erase(DataOf(block));
  block->size = 0;
  // Shrink to the header alone; should the host refuse, the data simply stays unused.
  if (void* shrunk = realloc(block, sizeof(BlockHeader))) *slot = static_cast<BlockHeader*>(shrunk);
  return TRUE;
}

int Z32WinLiveGlobalBlocks(void) {
  std::lock_guard<std::mutex> lock(heap.moveable.mutex());
  return heap.fixed_live + heap.moveable.live();
}
#endif  // Z32WIN_TEST_CONTROLS

}  // extern "C"

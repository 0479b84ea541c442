// The global heap as the library relies on it: handles, locks, discarded blocks, bad handles.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include "z32win_testing.h"
#endif

#include <stdint.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A pointer at the start of a readable page whose preceding page is inaccessible: reading any
// "header" in front of it faults.
class PageAfterGuard {
 public:
  // Takes two adjoining pages and closes the first to all access. If the allocation fails, base_
  // stays null and data() returns null, which the test checks before use.
  PageAfterGuard() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    // VirtualProtect fails without a place to store the old protection, so old is passed though
    // its value is not used.
    if (base_) VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null that
    // the other methods test for.
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    if (base_) mprotect(base_, page_, PROT_NONE);
#endif
  }
  // Releases both pages from the base. VirtualFree with MEM_RELEASE requires a size of 0, while
  // munmap needs the full length.
  ~PageAfterGuard() {
#ifdef _WIN32
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_) munmap(base_, 2 * page_);
#endif
  }
  void* data() {
    return base_ ? base_ + page_ : nullptr;
  }

 private:
  uint8_t* base_ = nullptr;
  size_t page_ = 0;
};

// True for n of 0, which the zero-byte heap blocks below rely on.
bool AllBytes(const void* p, size_t n, uint8_t value) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

TEST(GlobalMemory, FixedBlockHandleIsItsData) {
  HGLOBAL block = GlobalAlloc(GPTR, 10);
  ASSERT_NE(block, nullptr);
  void* data = GlobalLock(block);
  // A fixed block's handle is the address of its data, so locking hands the same pointer back and
  // GlobalFlags shows no lock count.
  EXPECT_EQ(data, block);
  EXPECT_TRUE(AllBytes(data, 10, 0));
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_EQ(GlobalFlags(block), 0u);
  EXPECT_EQ(GlobalHandle(data), block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, MoveableBlockCountsLocks) {
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalFlags(block), 0u);
  void* data = GlobalLock(block);
  ASSERT_NE(data, nullptr);
  // A moveable handle is not the data address, so callers must go through GlobalLock.
  EXPECT_NE(data, block);
  EXPECT_TRUE(AllBytes(data, 10, 0));
  // The lock count is in the low bits of the flags; each lock adds one and returns the same
  // pointer.
  EXPECT_EQ(GlobalFlags(block), 1u);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(GlobalFlags(block), 2u);
  EXPECT_EQ(GlobalHandle(data), block);
  EXPECT_EQ(GlobalSize(block), 10u);
  memset(data, 0x5A, 10);

  // The result says whether the block is still locked, so FALSE on the last unlock is not an
  // error.
  EXPECT_TRUE(GlobalUnlock(block));   // still locked once
  EXPECT_FALSE(GlobalUnlock(block));  // count reaches 0
  EXPECT_EQ(GlobalFlags(block), 0u);
  EXPECT_FALSE(GlobalUnlock(block));  // not locked at all
  EXPECT_EQ(GlobalFlags(block), 0u);

  // The data survives unlocking and relocking.
  void* again = GlobalLock(block);
  // The new pointer is not compared with data, because an unlocked moveable block is allowed to
  // move; only its contents must last.
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(AllBytes(again, 10, 0x5A));
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroByteBlocks) {
  // A zero-byte moveable block exists but is discarded: it has no data to lock.
  HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(moveable, nullptr);
  EXPECT_EQ(GlobalFlags(moveable), GMEM_DISCARDED);
  EXPECT_EQ(GlobalLock(moveable), nullptr);
  // The failed lock must not have raised the count, or the flags would now hold a 1 beside
  // GMEM_DISCARDED.
  EXPECT_EQ(GlobalFlags(moveable), GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(moveable), 0u);
  EXPECT_EQ(GlobalFree(moveable), nullptr);

  // A zero-byte fixed block is a block of its own (Windows may round its size up).
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(GlobalFlags(fixed), 0u);
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST(GlobalMemory, BadHandlesFailTheWin32Way) {
  HGLOBAL freed_moveable = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(freed_moveable, nullptr);
  ASSERT_EQ(GlobalFree(freed_moveable), nullptr);

  struct Case {
    const char* name;
    HGLOBAL handle;
  } cases[] = {
      {"null", nullptr},
      {"freed moveable", freed_moveable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GlobalLock(c.handle), nullptr);
    EXPECT_FALSE(GlobalUnlock(c.handle));
    EXPECT_EQ(GlobalSize(c.handle), 0u);
    EXPECT_EQ(GlobalHandle(c.handle), nullptr);
    // The flags of a null handle are left unchecked; the other results are checked for both cases.
    if (c.handle) {
      EXPECT_EQ(GlobalFlags(c.handle), GMEM_INVALID_HANDLE);
    }
    // Failure returns the handle itself. For null that is the same value as success, so only the
    // freed handle tells the two apart.
    EXPECT_EQ(GlobalFree(c.handle), c.handle);
  }
}

TEST(GlobalMemory, InteriorPointerHasNoHandle) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(block, nullptr);
  uint8_t* data = static_cast<uint8_t*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalHandle(data), block);
  // Only the start of the data maps back to a handle; an address 16 bytes in does not, even while
  // the block is locked.
  EXPECT_EQ(GlobalHandle(data + 16), nullptr);
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(GlobalMemory, SizesBeyondTheAddressSpaceFail) {
  // The first two sizes would wrap round to something small if a header were added: the maximum
  // less 15, plus 16, is 0. The third does not wrap that way but is over half of the address
  // range.
  const SIZE_T sizes[] = {~SIZE_T{0}, ~SIZE_T{0} - 15, ~SIZE_T{0} / 2 + 1};
  for (SIZE_T size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, size), nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, size), nullptr);
  }
}

TEST(GlobalMemory, ThreadsAllocateAndFreeAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      for (int i = 0; i < kRounds; ++i) {
        // Sizes run from 1 to 300 and differ between threads in the same round: i of 8 and t of 5
        // give 301 % 300 + 1 = 2.
        size_t size = 1 + static_cast<size_t>((i * 37 + t) % 300);
        // Odd rounds use moveable blocks and even rounds fixed ones, so both kinds are allocated
        // and freed at once.
        UINT flags = (i & 1) ? GHND : GPTR;
        HGLOBAL block = GlobalAlloc(flags, size);
        void* data = block ? GlobalLock(block) : nullptr;
        // A null data pointer ends the condition early, so size and handle are asked for only when
        // there is a block.
        if (!data || GlobalSize(block) != size || GlobalHandle(data) != block) {
          ++faults[t];
          if (block) GlobalFree(block);
          continue;
        }
        // t + 1 is never 0 and differs for each thread, so neither zeroed memory nor another
        // thread's filling passes for it. The yield gives other threads a chance to write over the
        // block if two were to overlap.
        memset(data, t + 1, size);
        std::this_thread::yield();
        if (!AllBytes(data, size, static_cast<uint8_t>(t + 1))) ++faults[t];
        GlobalUnlock(block);
        if (GlobalFree(block) != nullptr) ++faults[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Faults are gathered per thread and reported here, after the joins.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

// The vector paths' working memory: blocks of any size, 0 included, each its own; sizes
// beyond the address space refused with null.
TEST(ProcessHeap, BlocksAreWritableAndOversizeFails) {
  HANDLE heap = GetProcessHeap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GetProcessHeap(), heap);
  // Size 0 appears twice to show that two empty blocks still get different addresses.
  const SIZE_T sizes[] = {0, 0, 1, 31, 4096, 1 << 20};
  std::vector<void*> blocks;
  for (SIZE_T size : sizes) {
    void* p = HeapAlloc(heap, 0, size);
    ASSERT_NE(p, nullptr) << size;
    // Earlier blocks are all still allocated at this point, so a repeated address would mean two
    // blocks share memory.
    for (void* q : blocks) EXPECT_NE(p, q);
    memset(p, 0x5C, size);
    EXPECT_TRUE(AllBytes(p, size, 0x5C));
    blocks.push_back(p);
  }
  for (void* p : blocks) EXPECT_TRUE(HeapFree(heap, 0, p));
  EXPECT_EQ(HeapAlloc(heap, 0, ~SIZE_T{0} - 15), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, ~SIZE_T{0} / 2 + 1), nullptr);
}

#ifndef _WIN32

// Windows takes any pointer it does not know for a fixed block; this layer knows its own and
// never reads in front of a foreign one.
TEST(GlobalMemoryControls, ForeignPointersAreNeverRead) {
  // Its data starts right after the closed page, so a call that looked for a block header there
  // would crash the test.
  PageAfterGuard foreign;
  ASSERT_NE(foreign.data(), nullptr);
  HGLOBAL freed_fixed = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(freed_fixed, nullptr);
  ASSERT_EQ(GlobalFree(freed_fixed), nullptr);
  int on_stack[4] = {};
  // The three kinds are mapped memory that never was a block, an array on the stack, and a block
  // already freed. Each must be refused as an unknown handle.
  for (HGLOBAL handle :
       {static_cast<HGLOBAL>(foreign.data()), static_cast<HGLOBAL>(on_stack), freed_fixed}) {
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_FALSE(GlobalUnlock(handle));
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(GlobalFlags(handle), GMEM_INVALID_HANDLE);
    EXPECT_EQ(GlobalHandle(handle), nullptr);
    EXPECT_EQ(GlobalFree(handle), handle);
  }
}

TEST(GlobalMemoryControls, FixedBlocksHaveNoLockCount) {
  // Unlike an empty moveable block, this one locks: the handle comes back as the pointer, no count
  // is kept, and unlocking returns FALSE.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalFlags(block), 0u);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemoryControls, HeapFailNthFailsExactlyThatCall) {
  Z32WinResetCounts();
  HANDLE heap = GetProcessHeap();
  // The armed fault counts calls from here, so the second is refused and the third works again
  // with no need to disarm.
  Z32WinFailNth(Z32WIN_FAULT_HEAP_ALLOC, 2);
  void* first = HeapAlloc(heap, 0, 8);
  void* second = HeapAlloc(heap, 0, 8);
  void* third = HeapAlloc(heap, 0, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // The refused call is counted as well, and the global allocation counter is separate.
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_HEAP_ALLOC), 3);
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
  EXPECT_TRUE(HeapFree(heap, 0, first));
  EXPECT_TRUE(HeapFree(heap, 0, third));
  // Only the one heap and flags 0 are implemented.
  EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0x8, 8), nullptr);
  EXPECT_FALSE(HeapFree(nullptr, 0, nullptr));
  // Clears the counts so that later tests do not start with these.
  Z32WinResetCounts();
}

TEST(GlobalMemoryControls, FailNthFailsExactlyThatCall) {
  Z32WinResetCounts();
  int live = Z32WinLiveGlobalBlocks();
  // One counter serves all the flag combinations below: the second call fails although it asks for
  // a different kind of block than the first.
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 2);
  HGLOBAL first = GlobalAlloc(GHND, 8);
  HGLOBAL second = GlobalAlloc(GPTR, 8);
  HGLOBAL third = GlobalAlloc(GMEM_FIXED, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 3);
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_CREATE_PALETTE), 0);
  // Two of the three calls produced a block. Comparing with live leaves out blocks held before the
  // test.
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), live + 2);
  GlobalFree(first);
  GlobalFree(third);
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), live);

  // Disarming and resetting leave later calls alone.
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 1);
  // An n of 0 cancels the fault armed just above, so the next allocation succeeds.
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 0);
  HGLOBAL kept = GlobalAlloc(GMEM_FIXED, 1);
  EXPECT_NE(kept, nullptr);
  GlobalFree(kept);
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 1);
  // Resetting also drops the armed fault, besides setting the counts to 0.
  Z32WinResetCounts();
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
  kept = GlobalAlloc(GMEM_FIXED, 1);
  EXPECT_NE(kept, nullptr);
  GlobalFree(kept);
}

TEST(GlobalMemoryControls, DiscardKeepsHandleAndLockCount) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 10);
  ASSERT_NE(block, nullptr);
  void* data = GlobalLock(block);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(Z32WinDiscard(block));
  // Discarding drops the data but not the lock taken earlier, so the count of 1 stands beside the
  // flag.
  EXPECT_EQ(GlobalFlags(block), GMEM_DISCARDED | 1u);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLock(block), nullptr);
  // The old data address no longer leads to the handle, though the handle itself is still valid.
  EXPECT_EQ(GlobalHandle(data), nullptr);
  // The failed lock above added nothing, so this single unlock brings the count from 1 to 0.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalFlags(block), GMEM_DISCARDED);
  EXPECT_TRUE(Z32WinDiscard(block));  // already discarded
  EXPECT_EQ(GlobalFree(block), nullptr);
  // Once freed, the handle is unknown, unlike one that is merely discarded.
  EXPECT_FALSE(Z32WinDiscard(block));

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 10);
  // Only moveable blocks can be discarded, as a fixed block has no handle apart from its data.
  EXPECT_FALSE(Z32WinDiscard(fixed));
  EXPECT_FALSE(Z32WinDiscard(nullptr));
  GlobalFree(fixed);
}

TEST(GlobalMemoryControls, UnimplementedFlagsAreRefused) {
  // A flag this layer does not carry out makes the call fail instead of being ignored.
  EXPECT_EQ(GlobalAlloc(0x0100 /* discardable */, 8), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE | 0x2000 /* shared */, 8), nullptr);
}

TEST(GlobalMemoryControls, FullTableIsAnOrdinaryFailure) {
  std::vector<HGLOBAL> blocks;
  // Allocates until the handle table is full. The limit of a million makes a table that never
  // fills fail the test instead of looping on.
  for (;;) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1);
    if (!block) break;
    blocks.push_back(block);
    ASSERT_LT(blocks.size(), 1000000u);
  }
  EXPECT_GT(blocks.size(), 1000u);
  // Fixed blocks are not in the table and still come.
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 1);
  EXPECT_NE(fixed, nullptr);
  GlobalFree(fixed);
  // Freeing must give the table entries back, which the moveable allocation after this loop
  // proves.
  for (HGLOBAL block : blocks) EXPECT_EQ(GlobalFree(block), nullptr);
  HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 1);
  EXPECT_NE(again, nullptr);
  GlobalFree(again);
}

TEST(ModuleControls, RegisteredModulesGetDistinct32BitHandles) {
  HINSTANCE a = Z32WinRegisterModule("a.dll");
  // A null name is accepted and still gets a handle of its own.
  HINSTANCE b = Z32WinRegisterModule(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Handles must fit in 32 bits even where pointers are wider.
  EXPECT_LE(reinterpret_cast<uintptr_t>(a), 0xFFFFFFFFu);
  EXPECT_LE(reinterpret_cast<uintptr_t>(b), 0xFFFFFFFFu);
  // A module handle is no global block.
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_EQ(GlobalFlags(a), GMEM_INVALID_HANDLE);
}

#endif  // _WIN32

}  // namespace

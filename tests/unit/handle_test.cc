// Copies of global memory blocks.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/recorder.h"
#include "z32misc.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32test::ExpectNoCalls;
using z32test::ExpectOneReport;
using z32test::ResetRecorder;

// A block of size bytes, seeded so that every copy is distinguishable.
HGLOBAL MakeBlock(UINT flags, size_t size, uint32_t seed) {
  HGLOBAL block = GlobalAlloc(flags, size);
  if (!block) return nullptr;
  unsigned char* data = static_cast<unsigned char*>(GlobalLock(block));
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<unsigned char>(seed >> 16);
  }
  GlobalUnlock(block);
  return block;
}

std::vector<unsigned char> Bytes(HGLOBAL block, size_t size) {
  const unsigned char* data = static_cast<const unsigned char*>(GlobalLock(block));
  std::vector<unsigned char> bytes(data, data + size);
  GlobalUnlock(block);
  return bytes;
}

int LockCount(HGLOBAL block) {
  return static_cast<int>(GlobalFlags(block) & GMEM_LOCKCOUNT);
}

TEST(DuplicateHandle, CopiesIntoALargerMoveableBlock) {
  const struct {
    const char* name;
    UINT flags;
    size_t size;
    int locks;  // locks held on the source during the call
  } kCases[] = {
      {"10 bytes, moveable", GMEM_MOVEABLE, 10, 0},
      {"10 bytes, fixed", GMEM_FIXED, 10, 0},
      {"1 byte", GMEM_MOVEABLE, 1, 0},
      {"odd size", GMEM_MOVEABLE, 4099, 0},
      {"locked twice", GMEM_MOVEABLE, 33, 2},
      {"zero-filled fixed", GPTR, 64, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HGLOBAL source = MakeBlock(c.flags, c.size, static_cast<uint32_t>(c.size));
    ASSERT_NE(source, nullptr);
    const size_t source_size = GlobalSize(source);
    ASSERT_GE(source_size, c.size);
    const std::vector<unsigned char> before = Bytes(source, source_size);
    for (int i = 0; i < c.locks; ++i) GlobalLock(source);
    const int locks = LockCount(source);
    ResetRecorder();
    HGLOBAL copy = zkMiscODuplicateHandle(source);
    EXPECT_EQ(ExpectNoCalls(), "");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    // The source keeps its bytes and its lock count; the copy is the caller's, unlocked.
    EXPECT_EQ(LockCount(source), locks);
    EXPECT_EQ(Bytes(source, source_size), before);
    EXPECT_EQ(LockCount(copy), 0);
    EXPECT_GE(GlobalSize(copy), source_size + 2);
    std::vector<unsigned char> copied = Bytes(copy, source_size);
    EXPECT_EQ(copied, before);
    // Moveable: a locked pointer is not the handle itself.
    void* data = GlobalLock(copy);
    EXPECT_NE(data, static_cast<void*>(copy));
    GlobalUnlock(copy);
    for (int i = 0; i < c.locks; ++i) GlobalUnlock(source);
    EXPECT_EQ(GlobalFree(copy), nullptr);
    EXPECT_EQ(GlobalFree(source), nullptr);
  }
}

TEST(DuplicateHandle, RejectedSources) {
  // A zero-byte moveable block is a discarded block with no lock and no other flag.
  HGLOBAL discarded = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(discarded, nullptr);
  ASSERT_EQ(GlobalFlags(discarded), GMEM_DISCARDED);
#ifndef _WIN32
  // Handles the platform layer never reuses: a freed one stays invalid.
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(freed, nullptr);
  GlobalFree(freed);
  HGLOBAL empty_fixed = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty_fixed, nullptr);
  ASSERT_EQ(GlobalSize(empty_fixed), 0u);
#endif
  const struct {
    const char* name;
    HGLOBAL block;
    int step, reason;
  } kCases[] = {
      {"discarded", discarded, 1, 15},
      {"null handle", nullptr, 2, 1},
#ifndef _WIN32
      {"freed handle", freed, 2, 1},
      {"fixed block of 0 bytes", empty_fixed, 2, 1},
#endif
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    const int blocks = Z32WinLiveGlobalBlocks();
    Z32WinResetCounts();
#endif
    ResetRecorder();
    EXPECT_EQ(zkMiscODuplicateHandle(c.block), nullptr);
    EXPECT_EQ(ExpectOneReport(106, 1, c.step, c.reason), "");
#ifndef _WIN32
    EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
#endif
  }
  GlobalFree(discarded);
#ifndef _WIN32
  GlobalFree(empty_fixed);
#endif
}

#ifndef _WIN32
TEST(DuplicateHandle, DiscardedAfterUseAndAllocationFailure) {
  HGLOBAL source = MakeBlock(GMEM_MOVEABLE, 10, 7);
  ASSERT_NE(source, nullptr);
  const int blocks = Z32WinLiveGlobalBlocks();
  ResetRecorder();
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 1);
  EXPECT_EQ(zkMiscODuplicateHandle(source), nullptr);
  Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 0);
  EXPECT_EQ(ExpectOneReport(106, 1, 3, 4), "");
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
  EXPECT_EQ(LockCount(source), 0);

  ASSERT_TRUE(Z32WinDiscard(source));
  ResetRecorder();
  EXPECT_EQ(zkMiscODuplicateHandle(source), nullptr);
  EXPECT_EQ(ExpectOneReport(106, 1, 1, 15), "");
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
  GlobalFree(source);

  // Discarded while locked: the flags carry a lock count besides the discarded bit, so the
  // block is not taken as discarded but as one of size 0.
  HGLOBAL locked = MakeBlock(GMEM_MOVEABLE, 10, 9);
  ASSERT_NE(locked, nullptr);
  ASSERT_NE(GlobalLock(locked), nullptr);
  ASSERT_TRUE(Z32WinDiscard(locked));
  ASSERT_EQ(GlobalFlags(locked), GMEM_DISCARDED | 1u);
  ResetRecorder();
  EXPECT_EQ(zkMiscODuplicateHandle(locked), nullptr);
  EXPECT_EQ(ExpectOneReport(106, 1, 2, 1), "");
  EXPECT_EQ(GlobalFlags(locked), GMEM_DISCARDED | 1u);
  GlobalFree(locked);
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks - 1);
}
#endif

}  // namespace

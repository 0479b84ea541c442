// Palettes as the library relies on them: entries and flag bytes kept, counts, bad handles.
#ifdef _WIN32
#include <windows.h>
#else
#include "z32win_testing.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A LOGPALETTE of n entries in its own block; entry i is (i, 2i, 3i) with flag byte flags(i).
class LogPalette {
 public:
  // Allocates the header up to palPalEntry plus n entries. With n of 0 there is still room for
  // one, so the block is never smaller than the struct, while palNumEntries stays 0.
  explicit LogPalette(WORD n, WORD version = 0x300) {
    block_ = static_cast<LOGPALETTE*>(
        calloc(1, offsetof(LOGPALETTE, palPalEntry) + sizeof(PALETTEENTRY) * (n ? n : 1)));
    block_->palVersion = version;
    block_->palNumEntries = n;
    for (WORD i = 0; i < n; ++i) block_->palPalEntry[i] = Entry(i);
  }
  ~LogPalette() { free(block_); }
  LogPalette(const LogPalette&) = delete;
  LogPalette& operator=(const LogPalette&) = delete;

  // Computes the expected entry from its index alone, so tests can check a palette without keeping
  // the source. Colours wrap at a byte: entry 299 is (43, 86, 129) with flag byte 0x04, as 299 % 4
  // is 3.
  static PALETTEENTRY Entry(WORD i) {
    static const BYTE kFlags[] = {0x00, 0x01, 0x02, 0x04};  // none, reserved, explicit, nocollapse
    return PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i),
                        kFlags[i % 4]};
  }
  // The block stays owned by this object, so the pointer is good only while the object lives.
  const LOGPALETTE* get() const { return block_; }

 private:
  LOGPALETTE* block_;
};

// Comparing bytes takes in peFlags as well as the colours; the struct is four single bytes, with
// no padding to differ.
bool SameEntry(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(Palette, KeepsEveryEntryWithItsFlagByte) {
  // 300 goes past 256, so a count or index cut down to a byte would show up here.
  for (WORD n : {1, 16, 256, 300}) {
    SCOPED_TRACE(n);
    LogPalette source(n);
    HPALETTE palette = CreatePalette(source.get());
    ASSERT_NE(palette, nullptr);

    // Starts as all ones so that a write wider than the 16-bit count would clear the upper half.
    // The checks below expect the count in the low half, as on a little-endian machine.
    uint32_t described = 0xFFFFFFFFu;
    EXPECT_EQ(GetObjectA(palette, 4, &described), 2);
    EXPECT_EQ(described & 0xFFFFu, n);
    EXPECT_EQ(described >> 16, 0xFFFFu);  // only the 16-bit count is written
    // With a null buffer the call reports the number of entries instead of copying.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), n);

    // One entry more than the palette holds, filled with 0xEE, catches a copy that runs past n.
    std::vector<PALETTEENTRY> entries(n + 1u, PALETTEENTRY{0xEE, 0xEE, 0xEE, 0xEE});
    EXPECT_EQ(GetPaletteEntries(palette, 0, n, entries.data()), n);
    for (WORD i = 0; i < n; ++i) EXPECT_TRUE(SameEntry(entries[i], LogPalette::Entry(i))) << i;
    EXPECT_EQ(entries[n].peFlags, 0xEE);  // nothing past the count
    EXPECT_TRUE(DeleteObject(palette));
  }
}

TEST(Palette, EntryReadsStopAtTheLastEntry) {
  LogPalette source(10);
  HPALETTE palette = CreatePalette(source.get());
  ASSERT_NE(palette, nullptr);
  struct Case {
    // The count is cut to what remains after start: from 3, asking for 100 of 10 entries gives 7.
    // A start at or past the end gives 0.
    UINT start, count, expected;
  } cases[] = {{0, 10, 10}, {0, 4, 4}, {3, 100, 7}, {9, 5, 1}, {10, 1, 0}, {500, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " count " << c.count);
    PALETTEENTRY entries[16];
    memset(entries, 0xEE, sizeof(entries));
    ASSERT_EQ(GetPaletteEntries(palette, c.start, c.count, entries), c.expected);
    for (UINT i = 0; i < c.expected; ++i) {
      EXPECT_TRUE(SameEntry(entries[i], LogPalette::Entry(static_cast<WORD>(c.start + i))));
    }
    // The largest expected count is 10 and the array has 16 entries, so this index stays inside it
    // and must still hold the filling.
    EXPECT_EQ(entries[c.expected].peRed, 0xEE);
  }
  DeleteObject(palette);
}

TEST(Palette, CreateRefusesNull) {
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

// Offers each palette call handles that are not live palettes. Each must return its failure value
// and leave the caller's buffer as it was.
TEST(Palette, BadHandlesFailTheWin32Way) {
  LogPalette source(4);
  HPALETTE deleted = CreatePalette(source.get());
  ASSERT_NE(deleted, nullptr);
  ASSERT_TRUE(DeleteObject(deleted));
  HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, 16);
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(moveable, nullptr);
  ASSERT_NE(fixed, nullptr);

  struct Case {
    const char* name;
    HANDLE handle;
  } cases[] = {
      {"null", nullptr},
      {"deleted palette", deleted},
      {"moveable block", moveable},
      {"fixed block", fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t described = 0x12345678u;
    EXPECT_EQ(GetObjectA(c.handle, 4, &described), 0);
    EXPECT_EQ(described, 0x12345678u);
    PALETTEENTRY entry = {1, 2, 3, 4};
    EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(c.handle), 0, 1, &entry), 0u);
    EXPECT_TRUE(SameEntry(entry, PALETTEENTRY{1, 2, 3, 4}));
    EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(c.handle), 0, 0, nullptr), 0u);
    // A refused delete must also leave the heap blocks alone, which the sizes read after the loop
    // confirm.
    EXPECT_FALSE(DeleteObject(c.handle));
  }
  // Both blocks are still there after all that.
  EXPECT_EQ(GlobalSize(moveable), 16u);
  EXPECT_EQ(GlobalSize(fixed), 16u);
  GlobalFree(moveable);
  GlobalFree(fixed);
}

// The reverse of the test above: a live palette handle goes to the global heap calls. GlobalFree
// reports failure by returning the handle it was given, so getting the palette back means nothing
// was freed.
TEST(Palette, PaletteIsNoGlobalBlock) {
  LogPalette source(4);
  HPALETTE palette = CreatePalette(source.get());
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GlobalLock(palette), nullptr);
  EXPECT_FALSE(GlobalUnlock(palette));
  EXPECT_EQ(GlobalSize(palette), 0u);
  EXPECT_EQ(GlobalFlags(palette), GMEM_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(palette), palette);
  // The palette survived being offered to the heap.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
  EXPECT_TRUE(DeleteObject(palette));
}

TEST(Palette, ThreadsCreateAndDeleteAtOnce) {
  constexpr int kThreads = 6;
  // Each thread writes only its own element, so the counts need no lock; they are read after the
  // joins.
  std::vector<int> faults(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      for (int i = 0; i < 500; ++i) {
        // n runs from 1 to 64, so n - 1 is a valid index: i of 9 and t of 5 give 68 % 64 + 1 = 5.
        WORD n = static_cast<WORD>(1 + (i * 7 + t) % 64);
        LogPalette source(n);
        HPALETTE palette = CreatePalette(source.get());
        PALETTEENTRY last = {};
        // Reading only the last entry checks both the count and the contents. The delete comes
        // last in the chain, so it runs only when the earlier checks pass.
        if (!palette || GetPaletteEntries(palette, n - 1u, 1, &last) != 1 ||
            !SameEntry(last, LogPalette::Entry(n - 1u)) || !DeleteObject(palette)) {
          ++faults[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

#ifndef _WIN32

// Windows accepts these; this layer holds callers to the one palette layout there is.
TEST(PaletteControls, CreateRefusesOtherVersionsAndNoEntries) {
  // Each palette here has one thing wrong: this one has entries but another version, the next has
  // the right version but no entries.
  LogPalette wrong_version(4, 0x200);
  EXPECT_EQ(CreatePalette(wrong_version.get()), nullptr);
  LogPalette empty(0);
  EXPECT_EQ(CreatePalette(empty.get()), nullptr);
}

TEST(PaletteControls, FailNthAndLiveCount) {
  Z32WinResetCounts();
  // Live palettes are compared with this starting number, so any left by other tests do not
  // matter.
  int live = Z32WinLivePalettes();
  LogPalette source(4);
  Z32WinFailNth(Z32WIN_FAULT_CREATE_PALETTE, 1);
  EXPECT_EQ(CreatePalette(source.get()), nullptr);
  EXPECT_EQ(Z32WinLivePalettes(), live);
  HPALETTE palette = CreatePalette(source.get());
  ASSERT_NE(palette, nullptr);
  // The call that was made to fail counts too, hence 2. The fault fires once, so the second call
  // succeeded without disarming.
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_CREATE_PALETTE), 2);
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
  EXPECT_EQ(Z32WinLivePalettes(), live + 1);
  DeleteObject(palette);
  EXPECT_EQ(Z32WinLivePalettes(), live);
}

TEST(PaletteControls, GetObjectNeedsRoomForTheCount) {
  LogPalette source(7);
  HPALETTE palette = CreatePalette(source.get());
  ASSERT_NE(palette, nullptr);
  // With a null buffer the call returns the size needed, 2 bytes for the count.
  EXPECT_EQ(GetObjectA(palette, 0, nullptr), 2);
  BYTE one = 0xAB;
  // One byte cannot hold the count, so nothing is written, not even half of it.
  EXPECT_EQ(GetObjectA(palette, 1, &one), 0);
  EXPECT_EQ(one, 0xAB);
  DeleteObject(palette);
}

#endif  // _WIN32

}  // namespace

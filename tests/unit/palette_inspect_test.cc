// Palette entry counts and copies.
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

// Reads the first count entries for the tests to compare. GetPaletteEntries returns how many it
// copied, so a palette shorter than count fails here, while a longer one passes; the copy test
// therefore checks the size separately.
std::vector<PALETTEENTRY> Entries(HPALETTE palette, UINT count) {
  std::vector<PALETTEENTRY> entries(count);
  EXPECT_EQ(GetPaletteEntries(palette, 0, count, entries.data()), count);
  return entries;
}

// A palette made straight through the system, with the given entries.
HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
  // LOGPALETTE already holds one entry, so the block ends with one entry to spare: five entries
  // need 4 + 20 bytes and get 8 + 20.
  std::vector<unsigned char> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * entries.size());
  LOGPALETTE header = {0x300, static_cast<WORD>(entries.size()), {}};
  // Only the version and count are copied from the header; the entries then start at palPalEntry,
  // over the place of the header's own empty entry.
  memcpy(block.data(), &header, offsetof(LOGPALETTE, palPalEntry));
  memcpy(block.data() + offsetof(LOGPALETTE, palPalEntry), entries.data(),
         sizeof(PALETTEENTRY) * entries.size());
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
}

// Five entries with every flag byte the system keeps: none, reserved, explicit, no-collapse.
std::vector<PALETTEENTRY> FlaggedEntries() {
  return {{10, 20, 30, 0}, {40, 50, 60, 1}, {70, 80, 90, 2}, {100, 110, 120, 4}, {1, 2, 3, 1}};
}

// Sizes are compared first, so memcmp never reads past the shorter vector. A PALETTEENTRY is four
// bytes without padding, so the byte comparison covers the flags as well as the colours.
bool SameEntries(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

// Sizes past 256 show that the count is not held in a byte. 65535 is the largest count a WORD can
// hold, and as a signed 16-bit value it would read as -1, the result for a bad handle.
TEST(PaletteInspect, SizeOfBuiltPalettes) {
  const struct {
    const char* name;
    HPALETTE palette;
    int size;
  } kCases[] = {
      {"cube kind", zkMiscPalCreate(Z32_PAL_CUBE_6, nullptr), 216},
      {"16 colours", zkMiscPalCreate(Z32_PAL_16COLOR, nullptr), 16},
      {"grey 256", zkMiscPalCreate(Z32_PAL_GRAY_256, nullptr), 256},
      {"ramp 300", CreateGrayPalette(300, nullptr, 7), 300},
      {"ramp 65535", CreateGrayPalette(65535, nullptr, 7), 65535},
      {"single entry", CreateGrayPalette(1, nullptr, 7), 1},
      {"flagged", MakePalette(FlaggedEntries()), 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.palette, nullptr);
    // The palettes were made while the table was filled, so resetting here leaves only the size
    // call to be judged.
    ResetRecorder();
    EXPECT_EQ(zkMiscPalSize(c.palette), c.size);
    EXPECT_EQ(ExpectNoCalls(), "");
    DeleteObject(c.palette);
  }
}

TEST(PaletteInspect, HandlesThatCannotBeDescribed) {
  // A deleted handle is not null, so a plain null check does not catch it; the system has to be
  // asked about it.
  HPALETTE deleted = CreateGrayPalette(16, nullptr, 7);
  ASSERT_NE(deleted, nullptr);
  DeleteObject(deleted);
  for (HPALETTE palette : {static_cast<HPALETTE>(nullptr), deleted}) {
    SCOPED_TRACE(palette ? "deleted" : "null");
#ifndef _WIN32
    Z32WinResetCounts();
    const int blocks = Z32WinLiveGlobalBlocks();
#endif
    ResetRecorder();
    EXPECT_EQ(zkMiscPalSize(palette), -1);
    EXPECT_EQ(ExpectOneReport(103, 3, 1, 1), "");
    ResetRecorder();
    EXPECT_EQ(zkMiscPalDuplicate(palette), nullptr);
    EXPECT_EQ(ExpectOneReport(103, 1, 1, 1), "");
#ifndef _WIN32
    // The duplicate gives up at step 1, before it asks for memory, so no allocation is counted and
    // the live blocks stay as they were.
    EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
#endif
  }
}

TEST(PaletteInspect, CopyHasSameEntriesAndFlags) {
  const struct {
    const char* name;
    HPALETTE source;
    UINT count;
  } kCases[] = {
      {"grey 16", zkMiscPalCreate(Z32_PAL_GRAY_16, nullptr), 16},
      {"flagged", MakePalette(FlaggedEntries()), 5},
      {"cube", zkMiscPalRGBCreate(8, 8, 4, nullptr), 256},
      {"ramp 300", CreateGrayPalette(300, nullptr, 3), 300},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.source, nullptr);
    // Snapshot taken before the call, so that it can vouch for both the copy and the untouched
    // source.
    const std::vector<PALETTEENTRY> before = Entries(c.source, c.count);
    ResetRecorder();
    HPALETTE copy = zkMiscPalDuplicate(c.source);
    EXPECT_EQ(ExpectNoCalls(), "");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, c.source);
    EXPECT_EQ(zkMiscPalSize(copy), static_cast<int>(c.count));
    EXPECT_TRUE(SameEntries(Entries(copy, c.count), before));
    // The source is neither changed nor released, and the copy outlives it.
    EXPECT_TRUE(SameEntries(Entries(c.source, c.count), before));
    // With the source gone, a copy that merely shared its handle or storage could no longer give
    // the entries back.
    DeleteObject(c.source);
    EXPECT_TRUE(SameEntries(Entries(copy, c.count), before));
    DeleteObject(copy);
  }
  // Flags really are not 0 in the flagged source, so the comparison above covers them.
  HPALETTE flagged = MakePalette(FlaggedEntries());
  HPALETTE copy = zkMiscPalDuplicate(flagged);
  std::vector<PALETTEENTRY> e = Entries(copy, 5);
  EXPECT_EQ(e[1].peFlags, 1);
  EXPECT_EQ(e[2].peFlags, 2);
  EXPECT_EQ(e[3].peFlags, 4);
  DeleteObject(flagged);
  DeleteObject(copy);
}

#ifndef _WIN32
TEST(PaletteInspect, CopyFailuresFreeTheBlock) {
  HPALETTE source = MakePalette(FlaggedEntries());
  ASSERT_NE(source, nullptr);
  // Both baselines are taken while the source is alive, so it is part of the palette count and a
  // leak shows as a difference.
  const int blocks = Z32WinLiveGlobalBlocks();
  const int palettes = Z32WinLivePalettes();
  const struct {
    int fault, step, reason;
  } kFaults[] = {{Z32WIN_FAULT_GLOBAL_ALLOC, 2, 4}, {Z32WIN_FAULT_CREATE_PALETTE, 3, 14}};
  for (const auto& f : kFaults) {
    SCOPED_TRACE(testing::Message() << "step " << f.step);
    ResetRecorder();
    Z32WinFailNth(f.fault, 1);
    EXPECT_EQ(zkMiscPalDuplicate(source), nullptr);
    // Disarmed before the checks, so that the fault cannot reach a later call.
    Z32WinFailNth(f.fault, 0);
    EXPECT_EQ(ExpectOneReport(103, 1, f.step, f.reason), "");
    // At step 3 the block has already been allocated when the palette creation fails, so an equal
    // count means the error path released it.
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
    EXPECT_EQ(Z32WinLivePalettes(), palettes);
  }
  Z32WinResetCounts();
  HPALETTE copy = zkMiscPalDuplicate(source);
  EXPECT_NE(copy, nullptr);
  EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 1);
  // The block is only temporary: it is gone even though the copy is still alive, and the copy is
  // the one new palette.
  EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
  EXPECT_EQ(Z32WinLivePalettes(), palettes + 1);
  DeleteObject(copy);
  DeleteObject(source);
}
#endif

}  // namespace

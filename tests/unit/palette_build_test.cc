// Palette builders, read back entry by entry from the palettes they create.
#include <stdint.h>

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

// Channels are int, not bytes, so expected levels can be computed freely and used directly as
// table indexes in Mapped. That use needs each value to stay within 0 to 255.
struct Rgb {
  int r, g, b;
};

// The palette's entries as the system reports them; the count is taken from GetObjectA so that
// it and palNumEntries are checked to agree with what the builder wrote.
std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
  uint32_t count = 0;
  EXPECT_NE(GetObjectA(palette, sizeof count, &count), 0);
  // For a palette GetObjectA stores a 16-bit entry count, so only the low half of the zeroed
  // variable is kept.
  count &= 0xFFFF;
  std::vector<PALETTEENTRY> entries(count);
  // An empty vector may hand out a null pointer, which GetPaletteEntries takes as a request for
  // the entry count, so the read is skipped at 0.
  if (count) {
    // A non-fatal check is needed here because gtest's ASSERT macros work only in functions
    // returning void.
    EXPECT_EQ(GetPaletteEntries(palette, 0, count, entries.data()), count);
  }
  return entries;
}

// Owns a palette made in a test.
class Palette {
 public:
  // Takes over the handle, null included, so a builder's result can be wrapped before it is
  // checked. Give each handle to one Palette only, since the destructor deletes it.
  explicit Palette(HPALETTE handle) : handle_(handle) {}
  ~Palette() {
    if (handle_) DeleteObject(handle_);
  }
  HPALETTE get() const { return handle_; }

 private:
  HPALETTE handle_;
};

// Compares every entry with the expected colours, flag bytes 0.
void ExpectEntries(HPALETTE palette, const std::vector<Rgb>& want) {
  // A failed ASSERT leaves this helper only; the calling test goes on with its next check.
  // Stopping here keeps a null handle out of Entries.
  ASSERT_NE(palette, nullptr);
  std::vector<PALETTEENTRY> got = Entries(palette);
  // Must be fatal, because the loop indexes want by the size of got.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(got[i].peRed, want[i].r);
    EXPECT_EQ(got[i].peGreen, want[i].g);
    EXPECT_EQ(got[i].peBlue, want[i].b);
    EXPECT_EQ(got[i].peFlags, 0);
  }
}

// A channel table whose three maps differ from each other and from the identity.
std::vector<unsigned char> OddTable() {
  // Laid out as three 256-byte maps in a row: red at 0, green at 256, blue at 512.
  std::vector<unsigned char> table(768);
  for (int k = 0; k < 256; ++k) {
    // Level 0 maps to 255, 3 and 90 in the three channels, and level 255 to 0, 252 and 165. A
    // builder that swaps maps, or skips the table for level 0, therefore gives visibly wrong
    // entries.
    table[k] = static_cast<unsigned char>(255 - k);
    table[256 + k] = static_cast<unsigned char>(k * 7 + 3);
    table[512 + k] = static_cast<unsigned char>(k ^ 0x5A);
  }
  return table;
}

// Passes each channel through its own third of the table and keeps the entry order. With OddTable,
// {36, 0, 255} becomes {219, 3, 165}.
std::vector<Rgb> Mapped(const std::vector<Rgb>& levels, const std::vector<unsigned char>& t) {
  std::vector<Rgb> out;
  for (const Rgb& c : levels) out.push_back({t[c.r], t[256 + c.g], t[512 + c.b]});
  return out;
}

std::vector<Rgb> GrayRamp(std::vector<int> levels) {
  std::vector<Rgb> out;
  for (int v : levels) out.push_back({v, v, v});
  return out;
}

// Red varies slowest and blue fastest, so the entry for level indexes (i, j, k) sits at (i *
// g.size() + j) * b.size() + k. The builders must use this order, since ExpectEntries compares by
// position.
std::vector<Rgb> Cube(const std::vector<int>& r, const std::vector<int>& g,
                      const std::vector<int>& b) {
  std::vector<Rgb> out;
  for (int x : r)
    for (int y : g)
      for (int z : b) out.push_back({x, y, z});
  return out;
}

// Hand-worked rounded cube levels for 1 to 8 levels per channel.
const std::vector<int> kCubeLevels[] = {
    {},
    {0},
    {0, 255},
    {0, 128, 255},
    {0, 85, 170, 255},
    {0, 64, 128, 191, 255},
    {0, 51, 102, 153, 204, 255},
    {0, 43, 85, 128, 170, 213, 255},
    {0, 36, 73, 109, 146, 182, 219, 255},
};

std::vector<int> TruncatedRamp(int n) {
  std::vector<int> levels;
  // Integer division drops the fraction: for n = 8, entry 2 is 510 / 7 = 72, not 73. A ramp of one
  // entry would divide by 0, so its level is set to 0.
  for (int i = 0; i < n; ++i) levels.push_back(n > 1 ? i * 255 / (n - 1) : 0);
  return levels;
}

// The order is part of the expectation. In entries 1 to 7 the index bits 1, 2 and 4 switch on red,
// green and blue at 128; entries 9 to 15 repeat that pattern at 255, and entry 8 is the 192 grey
// between them.
const std::vector<Rgb> k16Colors = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Gives the expected entries for one kind. The default branch stands for the 16-level ramp and
// would also accept an unknown kind, so callers must pass only 1 to 8.
std::vector<Rgb> ReadyMade(int kind) {
  switch (kind) {
    case Z32_PAL_CUBE_6:
      return Cube(kCubeLevels[6], kCubeLevels[6], kCubeLevels[6]);
    case Z32_PAL_GRAY_2:
      return GrayRamp({0, 255});
    case Z32_PAL_16COLOR:
      return k16Colors;
    case Z32_PAL_GRAY_256:
      return GrayRamp(TruncatedRamp(256));
    case Z32_PAL_GRAY_128:
      return GrayRamp(TruncatedRamp(128));
    case Z32_PAL_GRAY_64:
      return GrayRamp(TruncatedRamp(64));
    case Z32_PAL_GRAY_32:
      return GrayRamp(TruncatedRamp(32));
    default:
      return GrayRamp(TruncatedRamp(16));
  }
}

TEST(PaletteBuild, ReadyMadeKindsWithAndWithoutTable) {
  const std::vector<unsigned char> table = OddTable();
  std::vector<unsigned char> identity(768);
  // Each third of this table maps a level to itself, so the palette built with it must equal the
  // one built with no table.
  for (int i = 0; i < 768; ++i) identity[i] = static_cast<unsigned char>(i & 0xFF);
  for (int kind = 1; kind <= 8; ++kind) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    ResetRecorder();
    Palette plain(zkMiscPalCreate(kind, nullptr));
    Palette mapped(zkMiscPalCreate(kind, table.data()));
    Palette same(zkMiscPalCreate(kind, identity.data()));
    // Checked after all three builds, so a report from any one of them fails the kind.
    EXPECT_EQ(ExpectNoCalls(), "");
    ExpectEntries(plain.get(), ReadyMade(kind));
    ExpectEntries(mapped.get(), Mapped(ReadyMade(kind), table));
    ExpectEntries(same.get(), ReadyMade(kind));
  }
}

TEST(PaletteBuild, ReadyMadeKindsMatchHandWorkedEntries) {
  Palette cube(zkMiscPalCreate(Z32_PAL_CUBE_6, nullptr));
  std::vector<PALETTEENTRY> e = Entries(cube.get());
  ASSERT_EQ(e.size(), 216u);
  // Literal values that do not go through Cube, so an ordering mistake shared by helper and
  // builder would still show. Index 1 is one blue step, 6 one green step and 36 = 6 * 6 one red
  // step.
  const struct {
    int index;
    Rgb rgb;
  } kSpots[] = {{0, {0, 0, 0}},  {1, {0, 0, 51}},  {5, {0, 0, 255}},
                {6, {0, 51, 0}}, {36, {51, 0, 0}}, {215, {255, 255, 255}}};
  for (const auto& s : kSpots) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(e[s.index].peRed, s.rgb.r);
    EXPECT_EQ(e[s.index].peGreen, s.rgb.g);
    EXPECT_EQ(e[s.index].peBlue, s.rgb.b);
  }
  Palette ramp16(zkMiscPalCreate(Z32_PAL_GRAY_16, nullptr));
  e = Entries(ramp16.get());
  ASSERT_EQ(e.size(), 16u);
  // 255 / 15 is exactly 17, so truncation plays no part in this ramp.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i].peRed, 17 * i);
  Palette ramp32(zkMiscPalCreate(Z32_PAL_GRAY_32, nullptr));
  e = Entries(ramp32.get());
  ASSERT_EQ(e.size(), 32u);
  // These show truncation: entry 4 is 1020 / 31 = 32.9, kept as 32, and entry 30 is 7650 / 31 =
  // 246.8, kept as 246.
  const int kFirst32[] = {0, 8, 16, 24, 32, 41};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i].peGreen, kFirst32[i]);
  EXPECT_EQ(e[30].peBlue, 246);
  EXPECT_EQ(e[31].peBlue, 255);
  Palette ramp256(zkMiscPalCreate(Z32_PAL_GRAY_256, nullptr));
  e = Entries(ramp256.get());
  ASSERT_EQ(e.size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(e[i].peBlue, i);
}

TEST(PaletteBuild, KindsOutsideOneToEightAreReported) {
  // 0 and 9 sit just outside the accepted range; the extremes would expose a range check that
  // overflows.
  for (int kind : {0, 9, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(kind);
    ResetRecorder();
    EXPECT_EQ(zkMiscPalCreate(kind, nullptr), nullptr);
    EXPECT_EQ(ExpectOneReport(103, 2, 1, 1), "");
  }
}

TEST(PaletteBuild, RampChannelMasks) {
  const std::vector<unsigned char> t = OddTable();
  const std::vector<int> levels = {0, 36, 72, 109, 145, 182, 218, 255};
  const struct {
    // Bit 1 selects red, 2 green and 4 blue, and higher bits are ignored: 8 selects nothing, 15
    // acts as 7, and 0xFFFFFFF9 has only bit 1 among its low three. Even with no channel selected
    // the palette keeps its 8 entries.
    uint32_t mask;
    bool r, g, b;
  } kCases[] = {
      {0, false, false, false}, {1, true, false, false}, {2, false, true, false},
      {4, false, false, true},  {5, true, false, true},  {7, true, true, true},
      {8, false, false, false}, {15, true, true, true},  {0xFFFFFFF9u, true, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    std::vector<Rgb> want;
    for (int v : levels) want.push_back({c.r ? v : 0, c.g ? v : 0, c.b ? v : 0});
    ResetRecorder();
    Palette plain(CreateGrayPalette(8, nullptr, c.mask));
    Palette mapped(CreateGrayPalette(8, t.data(), c.mask));
    EXPECT_EQ(ExpectNoCalls(), "");
    ExpectEntries(plain.get(), want);
    // Unselected channels come from the table's level 0, which is not 0 in this table.
    ExpectEntries(mapped.get(), Mapped(want, t));
  }
}

TEST(PaletteBuild, LongRampRepeatsLevels) {
  Palette ramp(CreateGrayPalette(300, nullptr, Z32_CHANNEL_ALL));
  std::vector<PALETTEENTRY> e = Entries(ramp.get());
  ASSERT_EQ(e.size(), 300u);
  EXPECT_EQ(e[0].peRed, 0);
  EXPECT_EQ(e[1].peRed, 0);
  // With 299 steps, entry 1 is 255 / 299 = 0 and entry 2 is 510 / 299 = 1, so neighbouring entries
  // can share a level.
  EXPECT_EQ(e[2].peRed, 1);
  EXPECT_EQ(e[298].peRed, 254);
  EXPECT_EQ(e[299].peRed, 255);
  ExpectEntries(ramp.get(), GrayRamp(TruncatedRamp(300)));
  // The whole 16-bit entry field is usable.
  Palette largest(CreateGrayPalette(65535, nullptr, Z32_CHANNEL_RED));
  e = Entries(largest.get());
  ASSERT_EQ(e.size(), 65535u);
  EXPECT_EQ(e[0].peRed, 0);
  // The first entry to reach level 1: 257 * 255 = 65535 just exceeds the divisor 65534, while
  // entry 256 still gives 0.
  EXPECT_EQ(e[257].peRed, 1);
  EXPECT_EQ(e[65534].peRed, 255);
  EXPECT_EQ(e[65534].peGreen, 0);
}

TEST(PaletteBuild, CubeLevelsRoundWhereRampTruncates) {
  for (int c = 1; c <= 8; ++c) {
    SCOPED_TRACE(testing::Message() << c << " levels");
    // One channel at a time, so each channel's stepping is seen on its own.
    Palette red(zkMiscPalRGBCreate(c, 1, 1, nullptr));
    Palette green(zkMiscPalRGBCreate(1, c, 1, nullptr));
    Palette blue(zkMiscPalRGBCreate(1, 1, c, nullptr));
    // A channel with a single level is 0 throughout, which leaves only the channel under test
    // changing.
    ExpectEntries(red.get(), Cube(kCubeLevels[c], {0}, {0}));
    ExpectEntries(green.get(), Cube({0}, kCubeLevels[c], {0}));
    ExpectEntries(blue.get(), Cube({0}, {0}, kCubeLevels[c]));
  }
  // 8 cube levels differ from an 8-entry ramp at entries 2, 4 and 6.
  Palette ramp(CreateGrayPalette(8, nullptr, Z32_CHANNEL_ALL));
  std::vector<PALETTEENTRY> e = Entries(ramp.get());
  ASSERT_EQ(e.size(), 8u);
  // The exact values are 72.9, 145.7 and 218.6; the ramp drops the fractions where kCubeLevels has
  // 73, 146 and 219.
  EXPECT_EQ(e[2].peRed, 72);
  EXPECT_EQ(e[4].peRed, 145);
  EXPECT_EQ(e[6].peRed, 218);
}

TEST(PaletteBuild, CubeSizes) {
  const std::vector<unsigned char> t = OddTable();
  const struct {
    // Each product stays within the limit of 256 entries, and several reach it exactly. Unequal
    // counts reveal channels taken in the wrong order.
    int r, g, b;
  } kCases[] = {{8, 8, 4}, {3, 3, 3}, {2, 3, 4}, {4, 8, 8}, {1, 256, 1}, {256, 1, 1}, {6, 6, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.r << "x" << c.g << "x" << c.b);
    // The hand-worked table ends at 8 levels, and 256 is the only larger count used above. A new
    // case with 9 to 255 levels needs rounded levels of its own wherever the division is not
    // exact.
    auto levels = [](int n) { return n <= 8 ? kCubeLevels[n] : TruncatedRamp(n); };
    // 256 levels round and truncate alike: k * 255 / 255 is exact.
    const std::vector<Rgb> want = Cube(levels(c.r), levels(c.g), levels(c.b));
    ResetRecorder();
    Palette plain(zkMiscPalRGBCreate(c.r, c.g, c.b, nullptr));
    Palette mapped(zkMiscPalRGBCreate(c.r, c.g, c.b, t.data()));
    EXPECT_EQ(ExpectNoCalls(), "");
    ExpectEntries(plain.get(), want);
    ExpectEntries(mapped.get(), Mapped(want, t));
  }
  Palette full(zkMiscPalRGBCreate(8, 8, 4, nullptr));
  std::vector<PALETTEENTRY> e = Entries(full.get());
  ASSERT_EQ(e.size(), 256u);
  // Entry 224 is 7 * 8 * 4, the first one at the top red level, with green and blue back at 0.
  EXPECT_EQ(e[224].peRed, 255);
  EXPECT_EQ(e[224].peGreen, 0);
  EXPECT_EQ(e[224].peBlue, 0);
  Palette small(zkMiscPalRGBCreate(3, 3, 3, nullptr));
  e = Entries(small.get());
  ASSERT_EQ(e.size(), 27u);
  // The middle entry, (1 * 3 + 1) * 3 + 1 = 13, has every channel at its middle level, 127.5
  // rounded up to 128.
  EXPECT_EQ(e[13].peRed, 128);
  EXPECT_EQ(e[13].peGreen, 128);
  EXPECT_EQ(e[13].peBlue, 128);
}

TEST(PaletteBuild, SingleEntryRampAndSingleLevelCube) {
  const std::vector<unsigned char> t = OddTable();
  Palette ramp(CreateGrayPalette(1, nullptr, Z32_CHANNEL_ALL));
  ExpectEntries(ramp.get(), {{0, 0, 0}});
  Palette mapped(CreateGrayPalette(1, t.data(), Z32_CHANNEL_ALL));
  // The only level is 0, yet it still goes through the table, giving {255, 3, 90}.
  ExpectEntries(mapped.get(), {{t[0], t[256], t[512]}});
  Palette cube(zkMiscPalRGBCreate(1, 1, 1, t.data()));
  ExpectEntries(cube.get(), {{t[0], t[256], t[512]}});
}

// Counts the builders cannot honour fail before anything is allocated, with their own reports.
TEST(PaletteBuild, RejectedCountsAreReported) {
  const struct {
    const char* name;
    bool cube;  // zkMiscPalRGBCreate(r, g, b), else CreateGrayPalette(ramp)
    int ramp;
    int r, g, b;
    // For cubes the size test comes first: a product above 256, true or as wrapped to 32 bits, is
    // reported under group 105, step 3. Only then do zero or negative levels give group 103, step
    // 4. So -17 * -17 = 289 lands in the first group and -1 * -1 = 1 in the second.
    int group, step;
  } kCases[] = {
      {"empty ramp", false, 0, 0, 0, 0, 103, 3},
      {"negative ramp", false, -1, 0, 0, 0, 103, 3},
      {"most negative ramp", false, INT32_MIN, 0, 0, 0, 103, 3},
      {"ramp beyond the entry field", false, 65536, 0, 0, 0, 103, 3},
      {"largest ramp count", false, INT32_MAX, 0, 0, 0, 103, 3},
      {"cube above 256", true, 0, 8, 8, 5, 105, 3},
      {"one channel above 256", true, 0, 257, 1, 1, 105, 3},
      {"product wrapping to 0", true, 0, 65536, 65536, 1, 105, 3},
      {"product wrapping to 4", true, 0, 0x40000001, 4, 1, 105, 3},
      {"two negative counts, product above 256", true, 0, -17, -17, 1, 105, 3},
      // Taken in 32 bits, -1000 * 4294967 wraps to 296: above 256 as the count is formed.
      {"negative product wrapping above 256", true, 0, -1000, 4294967, 1, 105, 3},
      {"negative level, wrapped product above 256", true, 0, 3, 9, -2058499141, 105, 3},
      {"zero levels", true, 0, 0, 6, 6, 103, 4},
      {"zero blue levels", true, 0, 6, 6, 0, 103, 4},
      {"negative levels", true, 0, 6, -1, 6, 103, 4},
      {"negative product", true, 0, -216, 1, 1, 103, 4},
      {"two negative counts, small product", true, 0, -1, -1, 1, 103, 4},
      {"most negative counts", true, 0, INT32_MIN, INT32_MIN, INT32_MIN, 103, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    // Clears the call counts so that the zeros expected below refer to this case alone. Live
    // blocks and palettes are compared with a baseline instead.
    Z32WinResetCounts();
    const int blocks = Z32WinLiveGlobalBlocks();
    const int palettes = Z32WinLivePalettes();
#endif
    ResetRecorder();
    HPALETTE palette = c.cube ? zkMiscPalRGBCreate(c.r, c.g, c.b, nullptr)
                              : CreateGrayPalette(c.ramp, nullptr, Z32_CHANNEL_ALL);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(ExpectOneReport(c.group, c.cube ? 5 : 4, c.step, 1), "");
#ifndef _WIN32
    EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 0);
    EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_CREATE_PALETTE), 0);
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
    EXPECT_EQ(Z32WinLivePalettes(), palettes);
#endif
  }
}

#ifndef _WIN32
// Each builder's block and its CreatePalette made to fail: the report, a null result, and the
// block freed either way.
TEST(PaletteBuild, AllocationAndCreationFailures) {
  const struct {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so each case carries its own
    // fixed arguments.
    HPALETTE (*build)();
    // The function number expected in the report is that of the builder doing the work: a grey
    // kind reports 4 like a direct ramp, and a cube kind 5 like a direct cube.
    int function;
  } kCases[] = {
      {"ramp", [] { return CreateGrayPalette(300, nullptr, 7); }, 4},
      {"grey kind", [] { return zkMiscPalCreate(Z32_PAL_GRAY_16, nullptr); }, 4},
      {"cube", [] { return zkMiscPalRGBCreate(8, 8, 4, nullptr); }, 5},
      {"cube kind", [] { return zkMiscPalCreate(Z32_PAL_CUBE_6, nullptr); }, 5},
      {"16 colours", [] { return zkMiscPalCreate(Z32_PAL_16COLOR, nullptr); }, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int blocks = Z32WinLiveGlobalBlocks();
    const int palettes = Z32WinLivePalettes();
    const struct {
      // A failed allocation is expected as step 1 with reason 4, a failed CreatePalette as step 2
      // with reason 14. In the second case the block already exists, so the live block count shows
      // whether it was released.
      int fault, step, reason;
    } kFaults[] = {{Z32WIN_FAULT_GLOBAL_ALLOC, 1, 4}, {Z32WIN_FAULT_CREATE_PALETTE, 2, 14}};
    for (const auto& f : kFaults) {
      SCOPED_TRACE(testing::Message() << "step " << f.step);
      ResetRecorder();
      Z32WinFailNth(f.fault, 1);
      EXPECT_EQ(c.build(), nullptr);
      // Switched off straight after the call, so the fault cannot reach the next build.
      Z32WinFailNth(f.fault, 0);
      EXPECT_EQ(ExpectOneReport(103, c.function, f.step, f.reason), "");
      EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
      EXPECT_EQ(Z32WinLivePalettes(), palettes);
    }
    // A success leaves one palette, the caller's, and no block.
    ResetRecorder();
    // Needed for the count of exactly one allocation below, since the fault runs above also called
    // the allocator.
    Z32WinResetCounts();
    HPALETTE palette = c.build();
    EXPECT_NE(palette, nullptr);
    EXPECT_EQ(ExpectNoCalls(), "");
    EXPECT_EQ(Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC), 1);
    EXPECT_EQ(Z32WinLiveGlobalBlocks(), blocks);
    EXPECT_EQ(Z32WinLivePalettes(), palettes + 1);
    // Deleted only after the live count has been read, because that check needs the palette to
    // exist still.
    DeleteObject(palette);
  }
}
#endif

}  // namespace

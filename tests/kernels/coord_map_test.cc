// Coordinate maps: indices and fractions per destination position, the blocks that hold them,
// and their two failures.
#include <stdint.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "frame/win32.h"
#include "resample/coord_map.h"
#include "support/recorder.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32::BuildCoordinateMap;
using z32::CoordinateMap;
using z32::FreeCoordinateMap;
using z32test::ExpectNoCalls;
using z32test::ExpectOneScaleReport;
using z32test::ResetRecorder;

struct AxisCase {
  int src;
  int dst;
  std::vector<int32_t> indices;
  std::vector<int32_t> fractions;
};

// One axis is checked as columns (widths) and again as rows (heights): both axes must agree.
void ExpectAxis(const AxisCase& c) {
  SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
  CoordinateMap map;
  ASSERT_EQ(1, BuildCoordinateMap(c.src, c.src, c.dst, c.dst, &map));
  std::vector<int32_t> col_index(map.col_index, map.col_index + c.dst);
  std::vector<int32_t> col_fraction(map.col_fraction, map.col_fraction + c.dst);
  std::vector<int32_t> row_index(map.row_index, map.row_index + c.dst);
  std::vector<int32_t> row_fraction(map.row_fraction, map.row_fraction + c.dst);
  FreeCoordinateMap(&map);
  EXPECT_EQ(c.indices, col_index);
  EXPECT_EQ(c.fractions, col_fraction);
  EXPECT_EQ(c.indices, row_index);
  EXPECT_EQ(c.fractions, row_fraction);
}

TEST(CoordinateMapTest, IndicesAndFractionsPerPosition) {
  const AxisCase cases[] = {
      {3, 3, {0, 1, 2}, {0, 0, 0}},
      {2, 3, {0, 0, 1}, {0, 43690, 21845}},
      {2, 4, {0, 0, 1, 1}, {0, 32768, 0, 32768}},
      {1, 3, {0, 0, 0}, {0, 21845, 43690}},
      {3, 7, {0, 0, 0, 1, 1, 2, 2}, {0, 28086, 56173, 18724, 46811, 9362, 37449}},
      {4, 3, {0, 1, 3}, {0, 32768, 0}},
      {5, 2, {0, 4}, {0, 0}},
      {5, 1, {0}, {0}},  // a single destination pixel takes the first source pixel
      {10, 4, {0, 3, 6, 9}, {0, 0, 0, 0}},
      {1, 1, {0}, {0}},
  };
  for (const AxisCase& c : cases) ExpectAxis(c);
}

// The position is held in single precision; exact arithmetic would give one less.
TEST(CoordinateMapTest, PositionRoundsToSinglePrecision) {
  struct Golden {
    int src, dst, position;
    int32_t index, fraction;
  };
  const Golden cases[] = {{10, 37, 30, 8, 7085}, {9, 53, 49, 8, 21021}};
  for (const Golden& g : cases) {
    SCOPED_TRACE(std::to_string(g.src) + " -> " + std::to_string(g.dst));
    CoordinateMap map;
    ASSERT_EQ(1, BuildCoordinateMap(g.src, 1, g.dst, 1, &map));
    EXPECT_EQ(g.index, map.col_index[g.position]);
    EXPECT_EQ(g.fraction, map.col_fraction[g.position]);
    FreeCoordinateMap(&map);
    ASSERT_EQ(1, BuildCoordinateMap(1, g.src, 1, g.dst, &map));
    EXPECT_EQ(g.index, map.row_index[g.position]);
    EXPECT_EQ(g.fraction, map.row_fraction[g.position]);
    FreeCoordinateMap(&map);
  }
}

TEST(CoordinateMapTest, FractionsCycleFor640To1024) {
  const int32_t cycle[8] = {0, 40960, 16384, 57344, 32768, 8192, 49152, 24576};
  CoordinateMap map;
  ASSERT_EQ(1, BuildCoordinateMap(640, 640, 1024, 1024, &map));
  for (int i = 0; i < 1024; ++i) {
    ASSERT_EQ(cycle[i % 8], map.col_fraction[i]) << "column " << i;
    ASSERT_EQ(cycle[i % 8], map.row_fraction[i]) << "row " << i;
    ASSERT_EQ(i * 5 / 8, map.col_index[i]) << "column " << i;
  }
  FreeCoordinateMap(&map);
}

// What the sampling rows rely on, over many size pairs: indices in range and never decreasing,
// fractions of 16 bits, shrinking hitting both ends exactly, equal sizes the identity.
TEST(CoordinateMapTest, EntriesStayInRangeAndNeverDecrease) {
  for (int src = 1; src <= 90; ++src) {
    for (int dst = 1; dst <= 90; ++dst) {
      CoordinateMap map;
      ASSERT_EQ(1, BuildCoordinateMap(src, 1, dst, 1, &map));
      for (int i = 0; i < dst; ++i) {
        const int32_t index = map.col_index[i];
        const int32_t fraction = map.col_fraction[i];
        ASSERT_TRUE(index >= 0 && index < src && fraction >= 0 && fraction <= 65535)
            << src << " -> " << dst << " at " << i;
        if (i > 0) {
          ASSERT_GE(index, map.col_index[i - 1]) << src << " -> " << dst << " at " << i;
        }
        if (src == dst) {
          ASSERT_TRUE(index == i && fraction == 0) << src << " at " << i;
        }
      }
      if (dst < src) {
        EXPECT_TRUE(map.col_index[0] == 0 && map.col_fraction[0] == 0);
        if (dst > 1) {
          EXPECT_EQ(src - 1, map.col_index[dst - 1]) << src << " -> " << dst;
          EXPECT_EQ(0, map.col_fraction[dst - 1]) << src << " -> " << dst;
        }
      }
      FreeCoordinateMap(&map);
    }
  }
}

// A model of one axis: the position formed in double precision and rounded once to single
// precision. On 32-bit x86 it runs on SSE2 like the library, so that x87 extended precision
// cannot round it twice.
#if defined(__i386__)
__attribute__((target("sse2,fpmath=sse")))
#endif
void ModelAxis(int src, int dst, std::vector<int32_t>* indices, std::vector<int32_t>* fractions) {
  const bool shrink = dst < src;
  const double num = shrink ? src - 1 : src;
  const double den = shrink ? (dst > 1 ? dst - 1 : 1) : dst;
  indices->assign(dst, 0);
  fractions->assign(dst, 0);
  for (int i = 0; i < dst; ++i) {
    volatile float position = static_cast<float>(i * num / den);
    const int32_t whole = static_cast<int32_t>(position);
    if (whole >= src) {
      (*indices)[i] = src - 1;
    } else {
      (*indices)[i] = whole;
      (*fractions)[i] = static_cast<int32_t>((static_cast<double>(position) - whole) * 65536.0);
    }
  }
}

// Every pair of sizes up to 160 on one axis, and wide pairs up to the 65,536-pixel source
// limit, against the model; on the 32-bit target this shows the single-precision rounding is
// the same as on 64-bit builds.
TEST(CoordinateMapTest, MatchesTheModelForManySizePairs) {
  std::vector<std::pair<int, int>> pairs;
  for (int src = 1; src <= 160; ++src) {
    for (int dst = 1; dst <= 160; ++dst) pairs.push_back({src, dst});
  }
  const std::pair<int, int> wide[] = {{65536, 65537}, {65536, 131072}, {65535, 1000},
                                      {65536, 3},     {1000, 65536},   {4097, 12289},
                                      {10007, 30011}, {30011, 10007},  {65536, 40009}};
  pairs.insert(pairs.end(), std::begin(wide), std::end(wide));
  std::vector<int32_t> indices, fractions;
  for (const auto& [src, dst] : pairs) {
    CoordinateMap map;
    ASSERT_EQ(1, BuildCoordinateMap(src, 1, dst, 1, &map));
    ModelAxis(src, dst, &indices, &fractions);
    for (int i = 0; i < dst; ++i) {
      if (map.col_index[i] != indices[i] || map.col_fraction[i] != fractions[i]) {
        ADD_FAILURE() << src << " -> " << dst << " at " << i << ": got " << map.col_index[i] << " "
                      << map.col_fraction[i] << ", want " << indices[i] << " " << fractions[i];
        break;
      }
    }
    FreeCoordinateMap(&map);
  }
}

// Each array is a moveable block of 4 x entries + 8 bytes, zero-filled (the two spare entries
// stay 0) and locked once while the map lives.
TEST(CoordinateMapTest, ArraysAreLockedMoveableBlocksWithTwoSpareEntries) {
  CoordinateMap map;
  ResetRecorder();
  ASSERT_EQ(1, BuildCoordinateMap(7, 3, 5, 11, &map));
  EXPECT_EQ("", ExpectNoCalls());
  const int32_t* arrays[4] = {map.col_index, map.col_fraction, map.row_index, map.row_fraction};
  const int entries[4] = {5, 5, 11, 11};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    HGLOBAL handle = GlobalHandle(arrays[i]);
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(static_cast<const void*>(handle), static_cast<const void*>(arrays[i]));
    EXPECT_EQ(static_cast<SIZE_T>(4 * entries[i] + 8), GlobalSize(handle));
    EXPECT_EQ(1u, GlobalFlags(handle) & GMEM_LOCKCOUNT);
    EXPECT_EQ(0, arrays[i][entries[i]]);
    EXPECT_EQ(0, arrays[i][entries[i] + 1]);
  }
  FreeCoordinateMap(&map);
  EXPECT_EQ(nullptr, map.col_index);
  EXPECT_EQ(nullptr, map.row_fraction);
}

TEST(CoordinateMapTest, SizeBelowOneIsReportedAndAllocatesNothing) {
  const int sizes[][4] = {{0, 1, 1, 1},  {1, 0, 1, 1},  {1, 1, 0, 1},         {1, 1, 1, 0},
                          {-3, 5, 5, 5}, {5, 5, 5, -1}, {INT32_MIN, 1, 1, 1}, {0, 0, 0, 0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + " " + std::to_string(s[1]) + " " + std::to_string(s[2]) +
                 " " + std::to_string(s[3]));
#ifndef _WIN32
    Z32WinResetCounts();
#endif
    ResetRecorder();
    CoordinateMap map;
    EXPECT_EQ(0, BuildCoordinateMap(s[0], s[1], s[2], s[3], &map));
    EXPECT_EQ("", ExpectOneScaleReport(1, 3200, 15));
    EXPECT_EQ(nullptr, map.col_index);
#ifndef _WIN32
    EXPECT_EQ(0, Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC));
#endif
  }
}

// Each of the four allocations fails in turn: one step-16 report, nothing left allocated.
TEST(CoordinateMapTest, FailedAllocationIsReportedAndFreesTheRest) {
#ifdef _WIN32
  GTEST_SKIP() << "fault injection is a platform-layer hook, native builds only";
#else
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    const int live = Z32WinLiveGlobalBlocks();
    ResetRecorder();
    Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, nth);
    CoordinateMap map;
    EXPECT_EQ(0, BuildCoordinateMap(4, 6, 9, 2, &map));
    Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 0);
    EXPECT_EQ("", ExpectOneScaleReport(1, 1001, 16));
    EXPECT_EQ(live, Z32WinLiveGlobalBlocks());
    EXPECT_EQ(nullptr, map.col_index);
    EXPECT_EQ(nullptr, map.row_fraction);
  }
#endif
}

// A destination so wide that its arrays cannot be sized fails like an allocation.
TEST(CoordinateMapTest, UnrepresentableArraySizeFailsLikeAllocation) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every int size can be represented here";
  ResetRecorder();
  CoordinateMap map;
  EXPECT_EQ(0, BuildCoordinateMap(1, 1, INT32_MAX, 1, &map));
  EXPECT_EQ("", ExpectOneScaleReport(1, 1001, 16));
  EXPECT_EQ(nullptr, map.col_index);
}

}  // namespace

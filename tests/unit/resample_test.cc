// Resample through the exported function: the worked results of each method, the dispatch by
// bit-depth code, and every failure with what it reports and leaves behind.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "support/hex.h"
#include "support/image_size.h"
#include "support/recorder.h"
#include "z32misc.h"
#ifndef _WIN32
#include "z32win_testing.h"
#endif

namespace {

using z32test::Bytes;
using z32test::ExpectNoCalls;
using z32test::ExpectOneScaleReport;
using z32test::GuardedBuffer;
using z32test::Hex;
using z32test::ImageSize;
using z32test::ResetRecorder;
using z32test::Show;

constexpr uint8_t kFill = 0xCD;

struct Outcome {
  int result;
  Bytes dst;  // the destination as the call left it (prefilled with kFill)
};

// Calls Resample with source and destination flush against a no-access page, so that a read
// or write past either end faults.
Outcome CallResample(int code, const Bytes& src, int sw, int sh, int dw, int dh, int method) {
  GuardedBuffer in(src.size());
  if (!src.empty()) memcpy(in.data(), src.data(), src.size());
  GuardedBuffer out(ImageSize(code, dw, dh), z32test::kGuardAfter, kFill);
  Outcome o;
  o.result = Resample(code, in.data(), sw, sh, out.data(), dw, dh, method);
  o.dst.assign(out.data(), out.data() + out.size());
  return o;
}

struct ScaleCase {
  const char* name;
  int code;
  int method;
  int sw, sh;
  const char* src;
  int dw, dh;
  const char* expected;
};

void ExpectScales(const ScaleCase& c) {
  SCOPED_TRACE(c.name);
  ResetRecorder();
  Outcome o = CallResample(c.code, Hex(c.src), c.sw, c.sh, c.dw, c.dh, c.method);
  EXPECT_EQ(1, o.result);
  EXPECT_EQ(Show(Hex(c.expected)), Show(o.dst));
  EXPECT_EQ("", ExpectNoCalls());
}

TEST(ResampleNearestTest, TakesNextPixelAtHalfwayAndClampsAtTheEdge) {
  const ScaleCase cases[] = {
      // Fractions 0, 32768, 0, 32768: the last position rounds to column 2, clamped to 1.
      {"one byte 2 to 4", Z32_DEPTH_GRAY, 1, 2, 1, "00 FF", 4, 1, "00 FF FF FF"},
      {"index pixels ignore the method", Z32_DEPTH_INDEX, 2, 2, 1, "00 FF", 4, 1, "00 FF FF FF"},
      {"index pixels, unknown method", Z32_DEPTH_INDEX, 7, 2, 1, "00 FF", 4, 1, "00 FF FF FF"},
      {"rows too", Z32_DEPTH_GRAY, 1, 1, 2, "10 / 20", 1, 4, "10 20 20 20"},
      {"shrink to width 1 takes column 0", Z32_DEPTH_RGB24, 1, 3, 1, "01 02 03 04 05 06 07 08 09",
       1, 1, "01 02 03"},
      {"shrink to height 1 takes row 0", Z32_DEPTH_GRAY, 1, 2, 3, "0A 0B / 0C 0D / 0E 0F", 2, 1,
       "0A 0B"},
      {"equal sizes copy", Z32_DEPTH_RGB32, 1, 2, 2,
       "01 02 03 04 05 06 07 08 / 09 0A 0B 0C 0D 0E 0F 10", 2, 2,
       "01 02 03 04 05 06 07 08 / 09 0A 0B 0C 0D 0E 0F 10"},
      // 5-5-5 words by nearest neighbour are copied whole, bit 15 included.
      {"5-5-5 words copied unchanged", Z32_DEPTH_555, 1, 2, 1, "FF FF 00 80", 3, 1,
       "FF FF 00 80 00 80"},
      {"a code of 8 or more takes code / 8 bytes", 47, 1, 2, 1, "01 02 03 04 05 / 06 07 08 09 0A",
       3, 1, "01 02 03 04 05 06 07 08 09 0A 06 07 08 09 0A"},
      // 4 to 3 maps to columns 0, 1 (half-way taken up to 2), 3.
      {"shrink half-way", Z32_DEPTH_GRAY, 1, 4, 1, "10 20 30 40", 3, 1, "10 30 40"},
  };
  for (const ScaleCase& c : cases) ExpectScales(c);
}

TEST(ResampleBilinearTest, InterpolatesInFixedPointWithHalvedDifferences) {
  const ScaleCase cases[] = {
      {"2x1 to 4x1", Z32_DEPTH_GRAY, 2, 2, 1, "00 FF", 4, 1, "00 7F FF FF"},
      {"2x2 to 3x3", Z32_DEPTH_GRAY, 2, 2, 2, "00 FF / FF 00", 3, 3,
       "00 A9 FF / A9 6E 54 / FF 54 00"},
      {"2x2 to 4x4", Z32_DEPTH_GRAY, 2, 2, 2, "00 64 / C8 32", 4, 4,
       "00 32 64 64 / 64 57 4B 4B / C8 7D 32 32 / C8 7D 32 32"},
      {"3x1 to 5x1", Z32_DEPTH_GRAY, 2, 3, 1, "0A 14 1E", 5, 1, "0A 0F 15 1B 1E"},
      {"4x1 to 3x1", Z32_DEPTH_GRAY, 2, 4, 1, "00 64 C8 FF", 3, 1, "00 96 FF"},
      {"1x1 to 3x2", Z32_DEPTH_GRAY, 2, 1, 1, "4D", 3, 2, "4D 4D 4D / 4D 4D 4D"},
      // 85.003 and 169.997 exactly; halving and flooring give 84 and 169.
      {"24-bit channels", Z32_DEPTH_RGB24, 2, 2, 1, "FF 00 00 00 00 FF", 3, 1,
       "FF 00 00 54 00 A9 00 00 FF"},
      {"equal sizes copy", Z32_DEPTH_RGB32, 2, 2, 2,
       "01 02 03 04 05 06 07 08 / 09 0A 0B 0C 0D 0E 0F 10", 2, 2,
       "01 02 03 04 05 06 07 08 / 09 0A 0B 0C 0D 0E 0F 10"},
      {"one pixel wide: vertical only", Z32_DEPTH_GRAY, 2, 1, 2, "00 / FF", 2, 4,
       "00 00 / 7F 7F / FF FF / FF FF"},
      // Pixels of more than 4 bytes interpolate every byte as a channel of its own.
      {"6-byte pixels", 48, 2, 2, 1, "00 10 20 30 40 FF / FF 30 20 10 00 00", 3, 1,
       "00 10 20 30 40 FF / A9 25 20 1A 15 54 / FF 30 20 10 00 00"},
      // Through 24 bits and back: 07 07 07 and FF FF FF meet at AC AC AC, narrowed to 56B5.
      {"5-5-5 staged through 24 bits", Z32_DEPTH_555, 2, 2, 1, "00 00 FF 7F", 3, 1,
       "00 00 B5 56 FF 7F"},
      {"5-5-5 equal sizes clear bit 15", Z32_DEPTH_555, 2, 2, 1, "34 92 FF FF", 2, 1,
       "34 12 FF 7F"},
  };
  for (const ScaleCase& c : cases) ExpectScales(c);
}

// a = 0, b = c = 255, d = 0 near the far corner of the block: the raw value is -1, written 0
// (a byte that wrapped would read FF).
TEST(ResampleBilinearTest, ClampsValuesBelowZero) {
  Outcome o = CallResample(Z32_DEPTH_GRAY, Hex("00 FF / FF 00"), 2, 2, 256, 256, 2);
  ASSERT_EQ(1, o.result);
  EXPECT_EQ(0x00, o.dst[127 * 256 + 127]);  // fractions 65024: -505 + 252 + 252 + 0
  EXPECT_EQ(0x00, o.dst[0]);
  EXPECT_EQ(0xFF, o.dst[255]);
  EXPECT_EQ(0xFF, o.dst[255 * 256]);
}

TEST(ResampleMonochromeTest, CopiesBitsByNearestNeighbour) {
  const ScaleCase cases[] = {
      {"8 to 16", Z32_DEPTH_MONO, 1, 8, 1, "B1", 16, 1, "9E 07"},
      {"8 to 4", Z32_DEPTH_MONO, 1, 8, 1, "B1", 4, 1, "D0"},
      {"8 to 3", Z32_DEPTH_MONO, 1, 8, 1, "B1", 3, 1, "A0"},
      {"8 to 5", Z32_DEPTH_MONO, 1, 8, 1, "B1", 5, 1, "C8"},
      {"9 to 12", Z32_DEPTH_MONO, 1, 9, 1, "B1 80", 12, 1, "B8 70"},
      {"1 to 10", Z32_DEPTH_MONO, 1, 1, 1, "80", 10, 1, "FF C0"},
      {"two rows to three", Z32_DEPTH_MONO, 1, 8, 2, "FF / 00", 8, 3, "FF / 00 / 00"},
      {"method 2 is nearest too", Z32_DEPTH_MONO, 2, 8, 1, "B1", 16, 1, "9E 07"},
      // Bits after the last pixel of a source row are never read.
      {"source padding ignored", Z32_DEPTH_MONO, 1, 3, 2, "BF / 5F", 6, 2, "9C / 60"},
      {"rows of 9 pixels", Z32_DEPTH_MONO, 1, 9, 2, "00 80 / FF 7F", 9, 3, "00 80 / FF 00 / FF 00"},
  };
  for (const ScaleCase& c : cases) ExpectScales(c);
}

// Codes 0 and 2 to 7 and negative codes have no whole byte per pixel: nothing is reported,
// allocated or written, whatever the sizes.
TEST(ResampleDispatchTest, CodesWithoutBytesPerPixelFailSilently) {
  const int codes[] = {0, 2, 3, 4, 5, 6, 7, -1, -7, -8, -24, INT32_MIN};
  for (int code : codes) {
    for (int size : {2, 0}) {
      SCOPED_TRACE("code " + std::to_string(code) + " size " + std::to_string(size));
#ifndef _WIN32
      Z32WinResetCounts();
#endif
      ResetRecorder();
      Bytes src(4, 0x11);
      uint8_t dst[16];
      memset(dst, kFill, sizeof dst);
      EXPECT_EQ(0, Resample(code, src.data(), size, size, dst, 2, 2, 1));
      EXPECT_EQ("", ExpectNoCalls());
      EXPECT_EQ(Bytes(16, kFill), Bytes(dst, dst + 16));
#ifndef _WIN32
      EXPECT_EQ(0, Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC));
#endif
    }
  }
}

// Methods other than 1 and 2 write no pixel and succeed, unless the code fixes the method
// (codes 1 and 8 always sample the nearest pixel); staged 5-5-5 rows still come back, every
// pixel 0.
TEST(ResampleDispatchTest, MethodsOtherThanOneAndTwoWriteNoPixel) {
  struct Case {
    int code;
    int method;
    const char* expected;
  };
  const Case cases[] = {
      {Z32_DEPTH_GRAY, 0, "CD CD CD"},
      {Z32_DEPTH_RGB24, 3, "CD CD CD CD CD CD CD CD CD"},
      {Z32_DEPTH_MONO, 3, "E0"},
      {Z32_DEPTH_INDEX, -1, "00 FF FF"},
      {Z32_DEPTH_555, 3, "00 00 00 00 00 00"},
      {Z32_DEPTH_555, 0, "00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " method " + std::to_string(c.method));
    ResetRecorder();
    const Bytes src = c.code == Z32_DEPTH_MONO ? Hex("C0") : Bytes(ImageSize(c.code, 2, 1), 0xFF);
    Bytes zero_first = src;
    zero_first[0] = 0;
    Outcome o =
        CallResample(c.code, c.code == Z32_DEPTH_INDEX ? zero_first : src, 2, 1, 3, 1, c.method);
    EXPECT_EQ(1, o.result);
    EXPECT_EQ(Show(Hex(c.expected)), Show(o.dst));
    EXPECT_EQ("", ExpectNoCalls());
  }
}

// A size below 1 gives exactly the step-15 report, before any staging or allocation, for every
// code and method, and even when the source is also too large.
TEST(ResampleFailureTest, SizeBelowOneIsReportedBeforeAnything) {
  const int sizes[][4] = {{0, 1, 1, 1},   {1, 0, 1, 1},     {1, 1, 0, 1},
                          {1, 1, 1, 0},   {-4, 2, 2, 2},    {2, 2, 2, -9},
                          {-4, -4, 0, 0}, {70000, 1, 0, 1}, {INT32_MIN, 1, 1, 1}};
  const int calls[][2] = {{Z32_DEPTH_MONO, 1},  {Z32_DEPTH_INDEX, 2}, {Z32_DEPTH_GRAY, 2},
                          {Z32_DEPTH_555, 1},   {Z32_DEPTH_555, 2},   {Z32_DEPTH_555, 3},
                          {Z32_DEPTH_RGB24, 1}, {Z32_DEPTH_RGB32, 2}, {64, 2}};
  for (const auto& s : sizes) {
    for (const auto& call : calls) {
      SCOPED_TRACE("code " + std::to_string(call[0]) + " method " + std::to_string(call[1]) +
                   " sizes " + std::to_string(s[0]) + " " + std::to_string(s[1]) + " " +
                   std::to_string(s[2]) + " " + std::to_string(s[3]));
#ifndef _WIN32
      Z32WinResetCounts();
#endif
      ResetRecorder();
      uint8_t src[64] = {};
      uint8_t dst[64];
      memset(dst, kFill, sizeof dst);
      EXPECT_EQ(0, Resample(call[0], src, s[0], s[1], dst, s[2], s[3], call[1]));
      EXPECT_EQ("", ExpectOneScaleReport(1, 3200, 15));
      EXPECT_EQ(Bytes(64, kFill), Bytes(dst, dst + 64));
#ifndef _WIN32
      EXPECT_EQ(0, Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC));
#endif
    }
  }
}

// Source indices are 16-bit: 65,536 pixels are scaled, one more is refused with nothing
// reported, allocated or written. Sizes whose bytes cannot be addressed are refused alike.
TEST(ResampleFailureTest, SourcesBeyondSixteenBitIndicesAreRefused) {
  struct Case {
    const char* name;
    int code, method, sw, sh, dw, dh;
  };
  const Case cases[] = {
      {"wide", Z32_DEPTH_GRAY, 1, 65537, 1, 2, 1},
      {"tall", Z32_DEPTH_RGB24, 2, 1, 65537, 1, 2},
      {"wide 5-5-5 staged", Z32_DEPTH_555, 2, 65537, 1, 1, 1},
      {"wide monochrome", Z32_DEPTH_MONO, 1, 65537, 1, 8, 1},
      {"tall monochrome", Z32_DEPTH_MONO, 1, 8, 100000, 8, 1},
      {"huge", INT32_MAX, 1, 1, 1, INT32_MAX, INT32_MAX},
      {"huge bilinear", INT32_MAX, 2, 1, 1, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    Z32WinResetCounts();
#endif
    ResetRecorder();
    uint8_t src[16] = {};
    uint8_t dst[16];
    memset(dst, kFill, sizeof dst);
    EXPECT_EQ(0, Resample(c.code, src, c.sw, c.sh, dst, c.dw, c.dh, c.method));
    EXPECT_EQ("", ExpectNoCalls());
    EXPECT_EQ(Bytes(16, kFill), Bytes(dst, dst + 16));
#ifndef _WIN32
    EXPECT_EQ(0, Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC));
#endif
  }

  // 65,536 to 3 samples columns 0, 32768 (half-way, taken up) and 65535.
  Bytes wide(65536);
  for (size_t x = 0; x < wide.size(); ++x) wide[x] = static_cast<uint8_t>(x % 251);
  Outcome o = CallResample(Z32_DEPTH_GRAY, wide, 65536, 1, 3, 1, 1);
  EXPECT_EQ(1, o.result);
  EXPECT_EQ("00 8A 18", Show(o.dst));
  Bytes wide_mono(8192, 0);
  wide_mono[4096] = 0x80;  // pixel 32768
  wide_mono[8191] = 0x01;  // pixel 65535
  o = CallResample(Z32_DEPTH_MONO, wide_mono, 65536, 1, 3, 1, 1);
  EXPECT_EQ(1, o.result);
  EXPECT_EQ("60", Show(o.dst));

  // Enlarged to 131,072 the last position is 65,535.5: half-way past the last column, which
  // clamps to column 65,535 (one more, wrapped to 16 bits, would be column 0).
  o = CallResample(Z32_DEPTH_GRAY, wide, 65536, 1, 131072, 1, 1);
  EXPECT_EQ(1, o.result);
  EXPECT_EQ("01 01 02", Show(Bytes(o.dst.begin() + 1, o.dst.begin() + 4)));
  EXPECT_EQ("18 18 18", Show(Bytes(o.dst.end() - 3, o.dst.end())));
  wide_mono.assign(8192, 0);
  wide_mono[8191] = 0x01;
  o = CallResample(Z32_DEPTH_MONO, wide_mono, 65536, 1, 131072, 1, 2);
  EXPECT_EQ(1, o.result);
  EXPECT_EQ("00 07", Show(Bytes(o.dst.end() - 2, o.dst.end())));
  EXPECT_EQ(0x00, o.dst[0]);
}

// A null source or destination is refused with nothing reported, allocated or written, for
// every path (monochrome, nearest, bilinear, staged 5-5-5 and a method that writes nothing);
// a size below 1 is still reported first.
TEST(ResampleFailureTest, NullBuffersAreRefused) {
  const int calls[][2] = {{Z32_DEPTH_MONO, 1}, {Z32_DEPTH_GRAY, 1}, {Z32_DEPTH_RGB24, 2},
                          {Z32_DEPTH_555, 2},  {Z32_DEPTH_555, 1},  {Z32_DEPTH_RGB32, 3}};
  for (const auto& call : calls) {
    for (int which : {0, 1}) {
      SCOPED_TRACE("code " + std::to_string(call[0]) + " method " + std::to_string(call[1]) +
                   (which ? " null destination" : " null source"));
      uint8_t src[64] = {};
      uint8_t dst[64];
      memset(dst, kFill, sizeof dst);
      const uint8_t* in = which ? src : nullptr;
      uint8_t* out = which ? nullptr : dst;
#ifndef _WIN32
      Z32WinResetCounts();
#endif
      ResetRecorder();
      EXPECT_EQ(0, Resample(call[0], in, 2, 2, out, 3, 3, call[1]));
      EXPECT_EQ("", ExpectNoCalls());
      EXPECT_EQ(Bytes(64, kFill), Bytes(dst, dst + 64));
#ifndef _WIN32
      EXPECT_EQ(0, Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC));
#endif
      ResetRecorder();
      EXPECT_EQ(0, Resample(call[0], in, 2, 0, out, 3, 3, call[1]));
      EXPECT_EQ("", ExpectOneScaleReport(1, 3200, 15));
    }
  }
}

// On a 32-bit target, sizes that fit one check but not the next: a 5-5-5 destination whose
// 24-bit staging cannot be sized fails like the staging allocation (nothing reported), and a
// cache that cannot be sized fails like the cache (step 18).
TEST(ResampleFailureTest, UnrepresentableWorkingSizesFailLikeTheirAllocation) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "these sizes are representable on this target";
  uint8_t src[16] = {};
  uint8_t dst[16];
  memset(dst, kFill, sizeof dst);
  ResetRecorder();
  EXPECT_EQ(0, Resample(Z32_DEPTH_555, src, 1, 1, dst, 65536, 30000, 2));
  EXPECT_EQ("", ExpectNoCalls());
  ResetRecorder();
  // 65,536 pixels of 32,768 bytes: 3 planes of 2^31 bytes do not fit.
  EXPECT_EQ(0, Resample(8 * 32768, src, 65536, 1, dst, 1, 1, 2));
  EXPECT_EQ("", ExpectOneScaleReport(0, 1001, 18));
  EXPECT_EQ(Bytes(16, kFill), Bytes(dst, dst + 16));
}

// Each allocation of a call fails in turn. What the call reports, returns and leaves in the
// destination follows which block failed, and no block outlives the call.
TEST(ResampleFailureTest, EachAllocationFailingInTurn) {
#ifdef _WIN32
  GTEST_SKIP() << "fault injection is a platform-layer hook, native builds only";
#else
  enum Expect { kSilent, kNoMap, kNoCache, kNoCacheZeroed };
  struct Case {
    const char* name;
    int code, method;
    std::vector<Expect> per_allocation;  // in allocation order
  };
  const Case cases[] = {
      {"nearest", Z32_DEPTH_RGB24, 1, {kNoMap, kNoMap, kNoMap, kNoMap}},
      {"bilinear", Z32_DEPTH_RGB32, 2, {kNoMap, kNoMap, kNoMap, kNoMap, kNoCache}},
      {"bilinear wide pixels", 80, 2, {kNoMap, kNoMap, kNoMap, kNoMap, kNoCache}},
      {"5-5-5 staged",
       Z32_DEPTH_555,
       2,
       {kSilent, kSilent, kNoMap, kNoMap, kNoMap, kNoMap, kNoCacheZeroed}},
      {"5-5-5 other method", Z32_DEPTH_555, 3, {kSilent, kSilent, kNoMap, kNoMap, kNoMap, kNoMap}},
      {"monochrome", Z32_DEPTH_MONO, 2, {kNoMap, kNoMap, kNoMap, kNoMap, kSilent}},
  };
  const int sw = 5, sh = 3, dw = 7, dh = 4;
  for (const Case& c : cases) {
    Bytes src(ImageSize(c.code, sw, sh));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 + 11);
    const int live = Z32WinLiveGlobalBlocks();

    // Unhindered, the call makes exactly these allocations and succeeds.
    Z32WinResetCounts();
    const Outcome good = CallResample(c.code, src, sw, sh, dw, dh, c.method);
    ASSERT_EQ(1, good.result) << c.name;
    ASSERT_EQ(static_cast<int>(c.per_allocation.size()), Z32WinCallCount(Z32WIN_FAULT_GLOBAL_ALLOC))
        << c.name;

    for (size_t nth = 1; nth <= c.per_allocation.size(); ++nth) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(nth));
      const Expect e = c.per_allocation[nth - 1];
      ResetRecorder();
      Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, static_cast<int>(nth));
      const Outcome o = CallResample(c.code, src, sw, sh, dw, dh, c.method);
      Z32WinFailNth(Z32WIN_FAULT_GLOBAL_ALLOC, 0);
      EXPECT_EQ(0, o.result);
      EXPECT_EQ(live, Z32WinLiveGlobalBlocks());
      switch (e) {
        case kSilent:
          EXPECT_EQ("", ExpectNoCalls());
          break;
        case kNoMap:
          EXPECT_EQ("", ExpectOneScaleReport(1, 1001, 16));
          break;
        case kNoCache:
        case kNoCacheZeroed:
          EXPECT_EQ("", ExpectOneScaleReport(0, 1001, 18));
          break;
      }
      // Only a staged call whose cache failed writes: its zero-filled staging rows.
      const uint8_t left = e == kNoCacheZeroed ? 0x00 : kFill;
      EXPECT_EQ(Show(Bytes(o.dst.size(), left)), Show(o.dst));
    }
    EXPECT_EQ(live, Z32WinLiveGlobalBlocks()) << c.name;
  }
#endif
}

}  // namespace

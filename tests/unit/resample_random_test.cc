// Resample against an independent, cache-free model of the per-pixel rules, on seeded random
// images of every kind of pixel, both methods and many size pairs.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "support/image_size.h"
#include "support/recorder.h"
#include "z32misc.h"

namespace {

using z32test::ExpectNoCalls;
using z32test::GuardedBuffer;
using z32test::ImageSize;
using z32test::ResetRecorder;
using Bytes = std::vector<uint8_t>;

struct Sample {
  int index;
  int fraction;  // 1/65536 of a pixel
};

// The model's own coordinate map. Positions are formed in double precision and held in single
// precision; on 32-bit x86 this must not run on the x87 unit, which keeps extra precision.
#if defined(__i386__)
__attribute__((target("sse2,fpmath=sse")))
#endif
std::vector<Sample>
ModelAxis(int src, int dst) {
  const bool shrink = dst < src;
  const float num = shrink ? static_cast<float>(src - 1) : static_cast<float>(src);
  const float den = shrink ? static_cast<float>(dst == 1 ? 1 : dst - 1) : static_cast<float>(dst);
  std::vector<Sample> axis(dst);
  for (int i = 0; i < dst; ++i) {
    volatile float pos = static_cast<float>(static_cast<double>(i) * static_cast<double>(num) /
                                            static_cast<double>(den));
    const int whole = static_cast<int>(pos);
    if (whole >= src) {
      axis[i] = {src - 1, 0};
    } else {
      volatile float rest = pos - static_cast<float>(whole);
      axis[i] = {whole, static_cast<int>(rest * 65536.0f)};
    }
  }
  return axis;
}

int Nearest(const Sample& s, int size) {
  return std::min(s.index + (s.fraction >= 32768), size - 1);
}

// Division rounding toward minus infinity, as the fixed-point terms are meant to round.
int FloorDiv(int64_t value, int64_t divisor) {
  int64_t q = value / divisor;
  if (value % divisor != 0 && value < 0) --q;
  return static_cast<int>(q);
}

Bytes ModelNearest(const Bytes& src, int sw, int sh, int dw, int dh, size_t bpp) {
  const std::vector<Sample> cols = ModelAxis(sw, dw), rows = ModelAxis(sh, dh);
  Bytes out;
  for (int y = 0; y < dh; ++y) {
    const int sy = Nearest(rows[y], sh);
    for (int x = 0; x < dw; ++x) {
      const int sx = Nearest(cols[x], sw);
      const uint8_t* p = &src[(static_cast<size_t>(sy) * sw + sx) * bpp];
      out.insert(out.end(), p, p + bpp);
    }
  }
  return out;
}

// a + (b - a) fx + (c - a) fy + (a - b - c + d) fx fy with the differences halved and quartered
// to a signed byte first, each term floored on its own, then clamped to a byte.
Bytes ModelBilinear(const Bytes& src, int sw, int sh, int dw, int dh, size_t bpp) {
  const std::vector<Sample> cols = ModelAxis(sw, dw), rows = ModelAxis(sh, dh);
  auto at = [&](int x, int y, size_t k) -> int {
    x = std::min(x, sw - 1);
    y = std::min(y, sh - 1);
    return src[(static_cast<size_t>(y) * sw + x) * bpp + k];
  };
  Bytes out;
  for (int y = 0; y < dh; ++y) {
    const int sy = rows[y].index, fy = rows[y].fraction;
    for (int x = 0; x < dw; ++x) {
      const int sx = cols[x].index, fx = cols[x].fraction;
      const int64_t fxy = (static_cast<int64_t>(fx) * fy) / 65536;
      for (size_t k = 0; k < bpp; ++k) {
        const int a = at(sx, sy, k), b = at(sx + 1, sy, k);
        const int c = at(sx, sy + 1, k), d = at(sx + 1, sy + 1, k);
        const int horizontal = FloorDiv(b - a, 2), vertical = FloorDiv(c - a, 2);
        const int cross = FloorDiv(a - b - c + d, 4);
        const int value = FloorDiv(cross * fxy, 16384) + FloorDiv(int64_t{horizontal} * fx, 32768) +
                          FloorDiv(int64_t{vertical} * fy, 32768) + a;
        out.push_back(static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value));
      }
    }
  }
  return out;
}

// The row-cached form of the same interpolation, step by step: a computing pass per new source
// row that fills the sample block (through a 2 x 2 edge block on the last column or row), keeps
// the halved and quartered differences as signed bytes per source column, and a cached pass for
// the following destination rows of that source row that reads only the base pixel and those
// bytes; consecutive columns on one source column reuse its values. It must agree with the
// per-pixel form, and the library with both.
Bytes ModelBilinearCached(const Bytes& src, int sw, int sh, int dw, int dh, size_t bpp) {
  const std::vector<Sample> cols = ModelAxis(sw, dw), rows = ModelAxis(sh, dh);
  const size_t row_len = static_cast<size_t>(sw) * bpp;
  // The cache is not zero-filled: start it with bytes that would show if read unwritten.
  std::vector<int8_t> planes(3 * row_len + 4, static_cast<int8_t>(0x5A));
  int8_t* horizontal_plane = planes.data();
  int8_t* vertical_plane = horizontal_plane + row_len;
  int8_t* cross_plane = vertical_plane + row_len;
  std::vector<int> base(bpp), horizontal(bpp), vertical(bpp), cross(bpp);
  std::vector<uint8_t> edge(4 * bpp);
  Bytes out;
  auto put = [&](int fx, int fy, int fxy) {
    for (size_t k = 0; k < bpp; ++k) {
      const int value = ((cross[k] * fxy) >> 14) + ((horizontal[k] * fx) >> 15) +
                        ((vertical[k] * fy) >> 15) + base[k];
      out.push_back(static_cast<uint8_t>(value >= 255 ? 255 : value <= 0 ? 0 : value));
    }
  };
  int cached_row = -1;
  for (int y = 0; y < dh; ++y) {
    const int sy = rows[y].index & 0xFFFF, fy = rows[y].fraction;
    const bool computing = sy != cached_row;
    cached_row = sy;
    int last_column = -1;
    for (int x = 0; x < dw; ++x) {
      const int sx = cols[x].index & 0xFFFF, fx = cols[x].fraction;
      const int fxy =
          static_cast<int>((static_cast<uint32_t>(fy) * static_cast<uint32_t>(fx)) >> 16);
      if (sx != last_column && computing) {
        const uint8_t *a, *b, *c, *d;
        if (sx < sw - 1 && sy < sh - 1) {
          a = &src[static_cast<size_t>(sy) * row_len + static_cast<size_t>(sx) * bpp];
          b = a + bpp;
          c = a + row_len;
          d = c + bpp;
        } else {
          // The part of the block inside the source, 1 or 2 columns by 1 or 2 rows; a missing
          // column repeats the row's last pixel, a missing row repeats the first row.
          const int block_cols = std::min(sx + 2, sw) - sx, block_rows = std::min(sy + 2, sh) - sy;
          for (int r = 0; r < block_rows; ++r) {
            const uint8_t* from =
                &src[static_cast<size_t>(sy + r) * row_len + static_cast<size_t>(sx) * bpp];
            memcpy(&edge[2 * r * bpp], from, block_cols * bpp);
            if (block_cols == 1) memcpy(&edge[(2 * r + 1) * bpp], from, bpp);
          }
          if (block_rows == 1) memcpy(&edge[2 * bpp], &edge[0], 2 * bpp);
          a = &edge[0];
          b = &edge[bpp];
          c = &edge[2 * bpp];
          d = &edge[3 * bpp];
        }
        for (size_t k = 0; k < bpp; ++k) {
          base[k] = a[k];
          horizontal[k] = (b[k] - a[k]) >> 1;
          vertical[k] = (c[k] - a[k]) >> 1;
          cross[k] = (a[k] - b[k] - c[k] + d[k]) >> 2;
          const size_t at = static_cast<size_t>(sx) * bpp + k;
          horizontal_plane[at] = static_cast<int8_t>(horizontal[k]);
          vertical_plane[at] = static_cast<int8_t>(vertical[k]);
          cross_plane[at] = static_cast<int8_t>(cross[k]);
        }
      } else if (sx != last_column) {
        const uint8_t* a = &src[static_cast<size_t>(std::min(sy, sh - 1)) * row_len +
                                static_cast<size_t>(std::min(sx, sw - 1)) * bpp];
        for (size_t k = 0; k < bpp; ++k) {
          const size_t at = static_cast<size_t>(sx) * bpp + k;
          base[k] = a[k];
          horizontal[k] = horizontal_plane[at];
          vertical[k] = vertical_plane[at];
          cross[k] = cross_plane[at];
        }
      }
      put(fx, fy, fxy);
      last_column = sx;
    }
  }
  return out;
}

// 5-5-5 words widened to 24 bits (each field at the top of its byte, ones below), interpolated,
// narrowed back (top five bits of each byte).
Bytes ModelStaged555(const Bytes& src, int sw, int sh, int dw, int dh) {
  Bytes wide;
  for (size_t i = 0; i < src.size(); i += 2) {
    const unsigned word = src[i] | src[i + 1] << 8;
    for (int shift : {10, 5, 0}) wide.push_back(static_cast<uint8_t>((word >> shift & 31) * 8 + 7));
  }
  const Bytes scaled = ModelBilinear(wide, sw, sh, dw, dh, 3);
  Bytes out;
  for (size_t i = 0; i < scaled.size(); i += 3) {
    const unsigned word = (scaled[i] / 8) << 10 | (scaled[i + 1] / 8) << 5 | scaled[i + 2] / 8;
    out.push_back(static_cast<uint8_t>(word & 0xFF));
    out.push_back(static_cast<uint8_t>(word >> 8));
  }
  return out;
}

Bytes ModelMono(const Bytes& src, int sw, int sh, int dw, int dh) {
  const std::vector<Sample> cols = ModelAxis(sw, dw), rows = ModelAxis(sh, dh);
  const size_t src_row = (sw + 7) / 8, dst_row = (dw + 7) / 8;
  Bytes out(dst_row * dh, 0);
  for (int y = 0; y < dh; ++y) {
    const int sy = Nearest(rows[y], sh);
    for (int x = 0; x < dw; ++x) {
      const int sx = Nearest(cols[x], sw);
      const bool set = src[sy * src_row + sx / 8] & (0x80 >> (sx % 8));
      if (set) out[y * dst_row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

Bytes Model(int code, int method, const Bytes& src, int sw, int sh, int dw, int dh) {
  if (code == Z32_DEPTH_MONO) return ModelMono(src, sw, sh, dw, dh);
  const size_t bpp = code / 8;
  if (code == Z32_DEPTH_INDEX || method == Z32_METHOD_NEAREST) {
    return ModelNearest(src, sw, sh, dw, dh, bpp);
  }
  if (code == Z32_DEPTH_555) return ModelStaged555(src, sw, sh, dw, dh);
  return ModelBilinear(src, sw, sh, dw, dh, bpp);
}

struct Sizes {
  int sw, sh, dw, dh;
};

// Size pairs of 1 to 70 on each axis: all random, one axis shrinking while the other grows,
// single rows and columns, and equal sizes.
Sizes PickSizes(std::mt19937& rng, int trial) {
  auto size = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Sizes s{size(1, 70), size(1, 70), size(1, 70), size(1, 70)};
  switch (trial % 6) {
    case 1:  // narrower and taller
      s.sw = size(2, 70), s.dw = size(1, s.sw - 1), s.sh = size(1, 35), s.dh = size(s.sh, 70);
      break;
    case 2:  // wider and shorter
      s.sh = size(2, 70), s.dh = size(1, s.sh - 1), s.sw = size(1, 35), s.dw = size(s.sw, 70);
      break;
    case 3:  // one row or one column, on either side
      if (trial % 4 == 1)
        s.sh = 1, s.dw = 1;
      else
        s.sw = 1, s.dh = 1;
      break;
    case 4:
      s.dw = s.sw, s.dh = s.sh;
      break;
    default:
      break;
  }
  return s;
}

#ifdef _WIN32
constexpr int kTrials = 40;  // under Wine, a sample
#else
constexpr int kTrials = 240;
#endif

// Every pixel size the dispatch distinguishes, and some of no particular name: 10, 15, 17, 23,
// 25, 31 and 33 are one to four bytes interpolated as asked (17 and 23 are not staged like 16);
// 40, 64 and 72 are wider than 4 bytes.
TEST(ResampleRandomTest, MatchesTheModelByteForByte) {
  const int codes[] = {Z32_DEPTH_MONO,
                       Z32_DEPTH_INDEX,
                       Z32_DEPTH_GRAY,
                       10,
                       15,
                       Z32_DEPTH_555,
                       17,
                       23,
                       Z32_DEPTH_RGB24,
                       25,
                       31,
                       Z32_DEPTH_RGB32,
                       33,
                       40,
                       64,
                       72};
  std::mt19937 rng(20240611);
  for (int code : codes) {
    for (int method : {Z32_METHOD_NEAREST, Z32_METHOD_BILINEAR}) {
      for (int trial = 0; trial < kTrials; ++trial) {
        const Sizes s = PickSizes(rng, trial);
        const std::string where = "code " + std::to_string(code) + " method " +
                                  std::to_string(method) + ": " + std::to_string(s.sw) + "x" +
                                  std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                                  std::to_string(s.dh);
        // Guard pages after, and in every other trial before, both buffers.
        const auto side = trial % 2 ? z32test::kGuardBefore : z32test::kGuardAfter;
        GuardedBuffer src(ImageSize(code, s.sw, s.sh), side);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng());
        GuardedBuffer dst(ImageSize(code, s.dw, s.dh), side, static_cast<uint8_t>(0xA5 + trial));
        const Bytes in(src.data(), src.data() + src.size());

        ResetRecorder();
        const int result = Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, method);
        ASSERT_EQ(1, result) << where;
        ASSERT_EQ("", ExpectNoCalls()) << where;
        ASSERT_EQ(in, Bytes(src.data(), src.data() + src.size())) << where << ": source changed";
        const Bytes want = Model(code, method, in, s.sw, s.sh, s.dw, s.dh);
        const Bytes got(dst.data(), dst.data() + dst.size());
        ASSERT_EQ(want.size(), got.size()) << where;
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(want[i], got[i]) << where << ", byte " << i;
        }
      }
    }
  }
}

// Bilinear results against the row-cached model, on size pairs that enlarge vertically (so that
// cached passes run), shrink, or keep one axis; code 16 through its 24-bit staging.
TEST(ResampleRandomTest, BilinearMatchesTheRowCachedModel) {
  const int codes[] = {Z32_DEPTH_GRAY, Z32_DEPTH_555, Z32_DEPTH_RGB24, Z32_DEPTH_RGB32, 10, 31, 40};
  std::mt19937 rng(424242);
  auto size = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int code : codes) {
    for (int trial = 0; trial < kTrials; ++trial) {
      Sizes s = PickSizes(rng, trial);
      if (trial % 3 == 0) s.sh = size(1, 12), s.dh = size(s.sh, 60);  // rows shared
      const std::string where = "code " + std::to_string(code) + ": " + std::to_string(s.sw) + "x" +
                                std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                                std::to_string(s.dh);
      GuardedBuffer src(ImageSize(code, s.sw, s.sh));
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng());
      GuardedBuffer dst(ImageSize(code, s.dw, s.dh));
      const Bytes in(src.data(), src.data() + src.size());
      ASSERT_EQ(1,
                Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, Z32_METHOD_BILINEAR))
          << where;
      Bytes want;
      if (code == Z32_DEPTH_555) {
        Bytes wide;
        for (size_t i = 0; i < in.size(); i += 2) {
          const unsigned word = in[i] | in[i + 1] << 8;
          for (int shift : {10, 5, 0}) {
            wide.push_back(static_cast<uint8_t>((word >> shift & 31) * 8 + 7));
          }
        }
        const Bytes scaled = ModelBilinearCached(wide, s.sw, s.sh, s.dw, s.dh, 3);
        for (size_t i = 0; i < scaled.size(); i += 3) {
          const unsigned word =
              (scaled[i] >> 3) << 10 | (scaled[i + 1] >> 3) << 5 | scaled[i + 2] >> 3;
          want.push_back(static_cast<uint8_t>(word & 0xFF));
          want.push_back(static_cast<uint8_t>(word >> 8));
        }
      } else {
        want = ModelBilinearCached(in, s.sw, s.sh, s.dw, s.dh, code / 8);
        ASSERT_EQ(ModelBilinear(in, s.sw, s.sh, s.dw, s.dh, code / 8), want) << where;
      }
      const Bytes got(dst.data(), dst.data() + dst.size());
      ASSERT_EQ(want.size(), got.size()) << where;
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(want[i], got[i]) << where << ", byte " << i;
    }
  }
}

// Larger enlargements of 24-bit pixels, where source rows are shared by many destination rows
// and columns, and strong shrinks that skip most of the source.
TEST(ResampleRandomTest, MatchesTheModelOnLargeRatios) {
  const Sizes cases[] = {{3, 2, 640, 480}, {640, 480, 7, 3}, {5, 300, 700, 2}, {1, 1, 257, 129}};
  std::mt19937 rng(7);
  for (const Sizes& s : cases) {
    for (int method : {Z32_METHOD_NEAREST, Z32_METHOD_BILINEAR}) {
      SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " +
                   std::to_string(s.dw) + "x" + std::to_string(s.dh) + " method " +
                   std::to_string(method));
      GuardedBuffer src(ImageSize(Z32_DEPTH_RGB24, s.sw, s.sh));
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng());
      GuardedBuffer dst(ImageSize(Z32_DEPTH_RGB24, s.dw, s.dh));
      ASSERT_EQ(1,
                Resample(Z32_DEPTH_RGB24, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, method));
      const Bytes want = Model(Z32_DEPTH_RGB24, method, Bytes(src.data(), src.data() + src.size()),
                               s.sw, s.sh, s.dw, s.dh);
      EXPECT_TRUE(want == Bytes(dst.data(), dst.data() + dst.size()));
    }
  }
}

// One method on rows where its plans turn: each size pair with each pixel code, the guard page
// after and then before both buffers, the source bytes drawn from the sweep's own seed.
struct PlanSweep {
  int method;
  std::vector<Sizes> sizes;
  std::vector<int> codes;
  uint32_t seed;
};

// Nearest neighbour on rows wide enough for the planned rows: enlargements, half-way fractions,
// shrinks the plan can serve and shrinks it cannot, rows of a window's length, and calls too short
// to plan; shrinks to between a half and a quarter, which go through a staging row, down to a
// destination row of one chunk; every pixel size the shuffle rows serve and one they do not name.
const PlanSweep kNearestOnWideRows = {
    Z32_METHOD_NEAREST,
    {{300, 5, 400, 6},  {300, 5, 200, 7},  {301, 4, 100, 5},  {257, 4, 257, 4}, {129, 4, 1030, 5},
     {640, 4, 1024, 4}, {16, 4, 17, 5},    {17, 4, 16, 4},    {2, 4, 600, 4},   {1000, 5, 1333, 6},
     {620, 6, 310, 5},  {1000, 4, 100, 4}, {4000, 4, 100, 4}, {130, 4, 131, 4}, {500, 6, 700, 3},
     {400, 4, 100, 5},  {401, 5, 95, 4},   {1930, 3, 480, 4}, {300, 4, 90, 4},  {64, 4, 16, 5},
     {96, 4, 24, 4}},
    {Z32_DEPTH_MONO, Z32_DEPTH_INDEX, Z32_DEPTH_555, Z32_DEPTH_RGB24, Z32_DEPTH_RGB32, 40},
    31337};

// Bilinear rows where the column plan turns: sources one and two pixels wide, rows shorter and
// longer than one 16-byte chunk, enlargements the one-window gather serves, shrinks that need
// two windows or byte-by-byte gathers, rows that end just past a chunk, wide rows of several
// blocks of chunks shared by a few destination rows, and shrinks to a quarter and beyond, which
// read rows of sample pairs, also shared by rows enlarged vertically.
const PlanSweep kBilinearWherePlansTurn = {
    Z32_METHOD_BILINEAR,
    {{1, 3, 17, 5},
     {2, 2, 40, 9},
     {5, 4, 6, 8},
     {6, 3, 5, 9},
     {17, 5, 64, 11},
     {64, 9, 17, 20},
     {100, 7, 33, 15},
     {33, 40, 100, 3},
     {300, 2, 123, 5},
     {123, 6, 300, 9},
     {640, 3, 1024, 7},
     {1000, 4, 97, 6},
     {4000, 2, 700, 5},
     {401, 5, 100, 6},
     {1210, 4, 300, 9},
     {2000, 3, 250, 4},
     {130, 4, 31, 3}},
    {Z32_DEPTH_GRAY, Z32_DEPTH_555, Z32_DEPTH_RGB24, Z32_DEPTH_RGB32, 40},
    8088};

void ExpectTheModelOnSweep(const PlanSweep& sweep) {
  std::mt19937 rng(sweep.seed);
  for (const Sizes& s : sweep.sizes) {
    for (int code : sweep.codes) {
      for (const auto side : {z32test::kGuardAfter, z32test::kGuardBefore}) {
        SCOPED_TRACE("code " + std::to_string(code) + ": " + std::to_string(s.sw) + "x" +
                     std::to_string(s.sh) + " to " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh) +
                     (side == z32test::kGuardAfter ? ", guard after" : ", guard before"));
        GuardedBuffer src(ImageSize(code, s.sw, s.sh), side);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng());
        GuardedBuffer dst(ImageSize(code, s.dw, s.dh), side, 0xA5);
        const Bytes in(src.data(), src.data() + src.size());
        ASSERT_EQ(1, Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, sweep.method));
        const Bytes want = Model(code, sweep.method, in, s.sw, s.sh, s.dw, s.dh);
        ASSERT_TRUE(want == Bytes(dst.data(), dst.data() + dst.size()));
      }
    }
  }
}

TEST(ResampleRandomTest, NearestMatchesTheModelOnWideRows) {
  ExpectTheModelOnSweep(kNearestOnWideRows);
}

TEST(ResampleRandomTest, BilinearMatchesTheModelWherePlansTurn) {
  ExpectTheModelOnSweep(kBilinearWherePlansTurn);
}

// Calls large enough to be shared out in bands when Z32MISC_THREADS asks for threads (ctest runs
// this suite with 1, 2, 3 and 7): three rows of over 6 MB, so bands of one row and more threads
// asked for than there are rows, and 1331 rows in uneven bands, by every method, the 5-5-5
// staging and monochrome; the bytes are the model's, as with one thread. Destination widths are
// divided by the pixel size, so that every code writes about as many bytes.
TEST(ResampleRandomTest, LargeCallsMatchTheModelInBands) {
  const Sizes cases[] = {{400, 3, 2200000, 3}, {100, 50, 5200, 1331}};
  const int codes[] = {Z32_DEPTH_MONO, Z32_DEPTH_GRAY, Z32_DEPTH_555, Z32_DEPTH_RGB24,
                       Z32_DEPTH_RGB32};
  std::mt19937 rng(1313);
  for (const Sizes& base : cases) {
    for (int code : codes) {
      Sizes s = base;
      if (code > Z32_DEPTH_GRAY) s.dw /= code / 8;
      for (int method : {Z32_METHOD_NEAREST, Z32_METHOD_BILINEAR}) {
        SCOPED_TRACE("code " + std::to_string(code) + " method " + std::to_string(method) + ": " +
                     std::to_string(s.sw) + "x" + std::to_string(s.sh) + " to " +
                     std::to_string(s.dw) + "x" + std::to_string(s.dh));
        GuardedBuffer src(ImageSize(code, s.sw, s.sh));
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(rng());
        GuardedBuffer dst(ImageSize(code, s.dw, s.dh), z32test::kGuardAfter, 0x5A);
        const Bytes in(src.data(), src.data() + src.size());
        ResetRecorder();
        ASSERT_EQ(1, Resample(code, src.data(), s.sw, s.sh, dst.data(), s.dw, s.dh, method));
        ASSERT_EQ("", ExpectNoCalls());
        const Bytes want = Model(code, method, in, s.sw, s.sh, s.dw, s.dh);
        ASSERT_TRUE(want == Bytes(dst.data(), dst.data() + dst.size()));
      }
    }
  }
}

}  // namespace

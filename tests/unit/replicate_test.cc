// Pixel replication and decimation of runs of 1- to 4-byte pixels.
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "support/recorder.h"
#include "unit/mem_bytes.h"
#include "z32misc.h"

namespace {

using z32test::Bytes;
using z32test::ExpectNoCalls;
using z32test::ExpectOneReport;
using z32test::GuardedBuffer;
using z32test::Hex;
using z32test::Show;

// "01 02 ... n" as bytes.
Bytes Counting(size_t n) {
  Bytes out;
  for (size_t i = 1; i <= n; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

// The models: the pixel size each function reads from a code, and pixel-by-pixel copies.
size_t EnlargeSize(int code) {
  // Code 2 goes through the default, so it shares the 2-byte size with codes such as 0, 5 and -3.
  switch (code) {
    case 1:
      return 1;
    case 3:
      return 3;
    case 4:
      return 4;
    default:
      return 2;
  }
}
// Codes 2 and 4 trade places compared with EnlargeSize: here 2 means four bytes and 4 falls to the
// 2-byte default. Merging the two functions would break the models.
size_t ReduceSize(int code) {
  switch (code) {
    case 1:
      return 1;
    case 2:
      return 4;
    case 3:
      return 3;
    default:
      return 2;
  }
}
// Copies one pixel out of the run. Reversing swaps the first and third bytes, so it needs a pixel
// of at least three; both models ask for it only with code 3.
Bytes Pixel(const Bytes& src, size_t index, size_t size, bool reverse) {
  Bytes px(src.begin() + index * size, src.begin() + (index + 1) * size);
  if (reverse) std::swap(px[0], px[2]);
  return px;
}
// Works from the output side: output pixel j comes from source pixel j / factor. With count 2 and
// factor 3, j runs from 0 to 5 and reads pixels 0 0 0 1 1 1. The count is widened before the
// multiplication so that the product does not wrap at 32 bits on a 64-bit build.
Bytes EnlargeModel(const Bytes& src, uint32_t count, uint32_t factor, int code, int flag) {
  size_t s = EnlargeSize(code);
  Bytes out;
  for (size_t j = 0; j < size_t{count} * factor; ++j) {
    Bytes px = Pixel(src, j / factor, s, code == 3 && flag);
    out.insert(out.end(), px.begin(), px.end());
  }
  return out;
}
// The division drops an incomplete last group: 8 pixels at step 3 give 2 outputs, read from pixels
// 0 and 3. Step must not be 0 here; that case is tested against the library alone.
Bytes ReduceModel(const Bytes& src, uint32_t count, uint32_t step, int code, int flag) {
  size_t s = ReduceSize(code);
  Bytes out;
  for (size_t j = 0; j < count / step; ++j) {
    Bytes px = Pixel(src, j * step, s, code == 3 && flag);
    out.insert(out.end(), px.begin(), px.end());
  }
  return out;
}

// Enlarges with the source exactly count pixels and the destination exactly count x factor
// pixels, each flush against a no-access page on the given side.
Bytes EnlargeGuarded(const Bytes& src, uint32_t count, uint32_t factor, int code, int flag,
                     z32test::GuardSide side) {
  size_t s = EnlargeSize(code);
  GuardedBuffer in(count * s, side);
  // The given bytes may be more than the run needs, as in the random test, so only count pixels
  // are loaded.
  z32test::Load(in, Bytes(src.begin(), src.begin() + count * s));
  GuardedBuffer out(size_t{count} * factor * s, side);
  zkMiscMemEnlarge(out.data(), in.data(), count, factor, code, flag);
  return z32test::Contents(out);
}

// Reduces with the source ending right after the last kept pixel, so that a read of a dropped
// pixel beyond it faults, and the destination exactly count / step pixels.
Bytes ReduceGuarded(const Bytes& src, uint32_t count, uint32_t step, int code, int flag,
                    z32test::GuardSide side) {
  size_t s = ReduceSize(code);
  size_t kept = count / step;
  // Five 1-byte pixels at step 2 keep two, so the span is (2 - 1) * 2 + 1 = 3 bytes, not 5. When
  // nothing is kept the span is 0, which also avoids kept - 1 wrapping around.
  size_t span = kept ? ((kept - 1) * step + 1) * s : 0;
  GuardedBuffer in(span, side);
  z32test::Load(in, Bytes(src.begin(), src.begin() + span));
  GuardedBuffer out(kept * s, side);
  // The full count is passed although the buffer holds only the span; the function must find out
  // for itself where the last kept pixel lies.
  zkMiscMemReduce(out.data(), in.data(), count, step, code, flag);
  return z32test::Contents(out);
}

TEST(ReplicateTest, EnlargeRepeatsEachPixel) {
  struct Case {
    const char* name;
    int code, flag;
    uint32_t factor, count;
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {"code 1", 1, 0, 3, 2, "01 02", "01 01 01 02 02 02"},
      {"code 3", 3, 0, 2, 1, "01 02 03", "01 02 03 01 02 03"},
      {"code 3 reversed", 3, 1, 2, 1, "01 02 03", "03 02 01 03 02 01"},
      {"code 3 reversed, any non-zero flag", 3, -7, 1, 2, "01 02 03 04 05 06", "03 02 01 06 05 04"},
      {"code 2", 2, 0, 2, 2, "01 02 03 04", "01 02 01 02 03 04 03 04"},
      {"code 2 ignores the flag", 2, 1, 2, 2, "01 02 03 04", "01 02 01 02 03 04 03 04"},
      {"code 0 is 2-byte", 0, 1, 2, 2, "01 02 03 04", "01 02 01 02 03 04 03 04"},
      {"code 5 is 2-byte", 5, 0, 2, 2, "01 02 03 04", "01 02 01 02 03 04 03 04"},
      {"code -3 is 2-byte", -3, 1, 2, 2, "01 02 03 04", "01 02 01 02 03 04 03 04"},
      {"code 4", 4, 0, 2, 1, "01 02 03 04", "01 02 03 04 01 02 03 04"},
      {"code 4 ignores the flag", 4, 1, 2, 1, "01 02 03 04", "01 02 03 04 01 02 03 04"},
      {"code 1 ignores the flag", 1, 1, 2, 3, "0A 0B 0C", "0A 0A 0B 0B 0C 0C"},
      {"factor 1 copies", 1, 0, 1, 4, "09 08 07 06", "09 08 07 06"},
  };
  for (const Case& c : cases) {
    // A guard page on one side catches accesses past that end only, so each case runs once with
    // the guard before the buffers and once after.
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(c.name);
      z32test::ResetRecorder();
      EXPECT_EQ(Show(EnlargeGuarded(Hex(c.src), c.count, c.factor, c.code, c.flag, side)),
                Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

TEST(ReplicateTest, ReduceKeepsEveryStepthPixel) {
  struct Case {
    const char* name;
    int code, flag;
    uint32_t step, count;
    Bytes src;
    const char* want;
  };
  // Fewer pixels than the step is a valid call: 4 / 5 keeps none, so the output is empty and,
  // unlike a step of 0, nothing is reported.
  const Case cases[] = {
      {"code 1", 1, 0, 2, 5, Hex("0A 0B 0C 0D 0E"), "0A 0C"},
      {"code 2 is 4-byte", 2, 0, 2, 4, Counting(16), "01 02 03 04 09 0A 0B 0C"},
      {"code 4 is 2-byte", 4, 0, 2, 4, Counting(16), "01 02 05 06"},
      {"code 3", 3, 0, 2, 4, Counting(12), "01 02 03 07 08 09"},
      {"code 3 reversed", 3, 1, 2, 4, Counting(12), "03 02 01 09 08 07"},
      {"code 0 is 2-byte", 0, 1, 2, 4, Counting(8), "01 02 05 06"},
      {"code 7 is 2-byte", 7, 0, 3, 4, Counting(8), "01 02"},
      {"code 2 ignores the flag", 2, 1, 1, 2, Counting(8), "01 02 03 04 05 06 07 08"},
      {"step 1 copies", 1, 0, 1, 3, Hex("05 06 07"), "05 06 07"},
      {"step 1 reversed", 3, 1, 1, 2, Counting(6), "03 02 01 06 05 04"},
      {"remainder dropped", 1, 0, 3, 8, Counting(8), "01 04"},
      {"step equal to count", 3, 0, 4, 4, Counting(12), "01 02 03"},
      {"fewer pixels than the step", 1, 0, 5, 4, Counting(4), ""},
  };
  for (const Case& c : cases) {
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(c.name);
      z32test::ResetRecorder();
      EXPECT_EQ(Show(ReduceGuarded(c.src, c.count, c.step, c.code, c.flag, side)),
                Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

TEST(ReplicateTest, BadArgumentsReportAndWriteNothing) {
  const Bytes src = Counting(16);
  // The factor field doubles as the step in the Reduce rows.
  struct Case {
    const char* name;
    bool enlarge;
    bool null_dst, null_src;
    uint32_t count, factor;
    int code;
  };
  const Case cases[] = {
      {"Enlarge null destination", true, true, false, 2, 2, 1},
      {"Enlarge null source", true, false, true, 2, 2, 1},
      {"Enlarge count 0", true, false, false, 0, 2, 3},
      {"Enlarge factor 0", true, false, false, 2, 0, 3},
      // count x factor x 4 bytes exceed any address space.
      {"Enlarge beyond the address space", true, false, false, 0xFFFFFFFFu, 0xFFFFFFFFu, 4},
      {"Reduce null destination", false, true, false, 4, 2, 1},
      {"Reduce null source", false, false, true, 4, 2, 1},
      {"Reduce count 0", false, false, false, 0, 2, 2},
      {"Reduce step 0", false, false, false, 4, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill makes a stray write visible. In the null destination rows this buffer is not handed
    // over, so there the report is the real check.
    Bytes dst(32, 0xA5);
    z32test::ResetRecorder();
    void* d = c.null_dst ? nullptr : dst.data();
    const void* s = c.null_src ? nullptr : src.data();
    if (c.enlarge)
      zkMiscMemEnlarge(d, s, c.count, c.factor, c.code, 1);
    else
      zkMiscMemReduce(d, s, c.count, c.factor, c.code, 1);
    // The second number tells the two functions apart, 9 for Enlarge and 10 for Reduce; the rest
    // of the report is the same for each kind of bad argument here.
    EXPECT_EQ(ExpectOneReport(106, c.enlarge ? 9 : 10, 1, 1), "");
    EXPECT_EQ(Show(dst), Show(Bytes(32, 0xA5)));
  }
}

// On a 32-bit build a run whose bytes exceed the address space cannot exist: reported, not
// walked with wrapped offsets.
TEST(ReplicateTest, RunLargerThanAddressSpaceIsReported) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "these runs fit a 64-bit address space";
  Bytes src = Counting(16), dst(16, 0xA5);
  z32test::ResetRecorder();
  // 0x40000000 pixels x 2 x 2 bytes is exactly 2^32, which wraps to 0 in a 32-bit size_t, so a
  // check made on the wrapped product would see an empty run.
  zkMiscMemEnlarge(dst.data(), src.data(), 0x40000000u, 2, 2, 0);
  EXPECT_EQ(ExpectOneReport(106, 9, 1, 1), "");
  z32test::ResetRecorder();
  // Code 2 means 4-byte pixels when reducing, so even at step 1 the source alone would span almost
  // 16 GB.
  zkMiscMemReduce(dst.data(), src.data(), 0xFFFFFFFFu, 1, 2, 0);
  EXPECT_EQ(ExpectOneReport(106, 10, 1, 1), "");
  EXPECT_EQ(Show(dst), Show(Bytes(16, 0xA5)));
}

TEST(ReplicateTest, RandomRunsMatchModel) {
  std::mt19937 rng(4242);
  // Codes 0 and 9 stand for the ones without a case of their own, which fall back to 2-byte
  // pixels.
  for (int code : {1, 2, 3, 4, 0, 9}) {
    for (int flag : {0, 1}) {
      for (uint32_t count : {1u, 2u, 3u, 7u, 8u, 31u, 100u, 257u}) {
        for (uint32_t k : {1u, 2u, 3u, 5u, 16u}) {
          SCOPED_TRACE("code " + std::to_string(code) + ", flag " + std::to_string(flag) +
                       ", count " + std::to_string(count) + ", factor or step " +
                       std::to_string(k));
          // Four bytes a pixel is enough for the widest code; the guarded helpers cut the run down
          // to the size in use.
          Bytes src = z32test::RandomBytes(rng, count * 4);
          // The guard side alternates with the parity of count + k, so both sides are met without
          // doubling the runs.
          auto side = z32test::kBothSides[(count + k) % 2];
          ASSERT_EQ(Show(EnlargeGuarded(src, count, k, code, flag, side)),
                    Show(EnlargeModel(src, count, k, code, flag)));
          // Where k exceeds count, both the model and the function must yield an empty result.
          ASSERT_EQ(Show(ReduceGuarded(src, count, k, code, flag, side)),
                    Show(ReduceModel(src, count, k, code, flag)));
        }
      }
    }
  }
}

// Enlarging by f and reducing by f gives the run back when both read the same pixel size.
TEST(ReplicateTest, EnlargeThenReduceRoundTrips) {
  std::mt19937 rng(8);
  struct Pair {
    int enlarge_code, reduce_code;
    size_t size;
  };
  // Codes are paired by pixel size, not by number: Enlarge code 2 matches Reduce code 4 at two
  // bytes, and Enlarge code 4 matches Reduce code 2 at four.
  const Pair pairs[] = {{1, 1, 1}, {3, 3, 3}, {2, 4, 2}, {4, 2, 4}};
  for (const Pair& p : pairs) {
    for (uint32_t factor : {1u, 2u, 3u, 7u}) {
      for (uint32_t count : {1u, 5u, 64u, 199u}) {
        SCOPED_TRACE("codes " + std::to_string(p.enlarge_code) + "/" +
                     std::to_string(p.reduce_code) + ", factor " + std::to_string(factor) +
                     ", count " + std::to_string(count));
        Bytes src = z32test::RandomBytes(rng, count * p.size);
        // The 0xCD fill keeps unwritten bytes of the result from passing as zeros.
        Bytes wide(count * factor * p.size), back(count * p.size, 0xCD);
        zkMiscMemEnlarge(wide.data(), src.data(), count, factor, p.enlarge_code, 0);
        // Reduce takes the length of its source, the widened run, so it keeps count * factor /
        // factor = count pixels. The flag stays 0 in both calls, since two reversals of code 3
        // would cancel out and prove nothing about the order.
        zkMiscMemReduce(back.data(), wide.data(), count * factor, factor, p.reduce_code, 0);
        ASSERT_EQ(Show(back), Show(src));
      }
    }
  }
}

}  // namespace

// Block memory operations: fill, exchange, invert, compare and copy.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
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

TEST(BlockTest, FillRepeatsElement) {
  struct Case {
    const char* name;
    int size;
    uint32_t count;
    const char* value;
    const char* want;
  };
  // The count is in elements, not bytes: 2 triples fill 6 bytes. Element sizes 1 to 4 all appear,
  // with odd counts among them.
  const Case cases[] = {
      {"bytes", 1, 5, "7E", "7E 7E 7E 7E 7E"},
      {"pairs", 2, 3, "34 12", "34 12 34 12 34 12"},
      {"triples", 3, 2, "01 02 03", "01 02 03 01 02 03"},
      {"quadruples", 4, 3, "DE AD BE EF", "DE AD BE EF DE AD BE EF DE AD BE EF"},
      {"one triple", 3, 1, "A1 B2 C3", "A1 B2 C3"},
      {"odd count of pairs", 2, 1, "00 FF", "00 FF"},
  };
  for (const Case& c : cases) {
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(c.name);
      Bytes value = Hex(c.value);
      // The destination has exactly count times size bytes, so a fill that writes in wider units
      // and overshoots hits the guard.
      GuardedBuffer dst(c.count * c.size, side);
      z32test::ResetRecorder();
      EXPECT_EQ(zkMiscMemFill(dst.data(), value.data(), c.size, c.count), 1);
      EXPECT_EQ(Show(z32test::Contents(dst)), Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

// The element is taken before anything is written: a value inside the destination still
// repeats the original bytes.
TEST(BlockTest, FillReadsValueOnce) {
  Bytes buf = Hex("00 11 22 33 44 55 66 77 88");
  // The value 11 22 sits at offset 1. Writing the first pair at offset 0 turns offset 1 into 22
  // 22, so a fill that read the value again would go wrong from the second pair on. Four pairs
  // cover 8 bytes and 88 stays.
  ASSERT_EQ(zkMiscMemFill(buf.data(), buf.data() + 1, 2, 4), 1);
  EXPECT_EQ(Show(buf), "11 22 11 22 11 22 11 22 88");
}

// Element sizes of 0 and below ask for nothing: success, nothing written, nothing reported,
// and the value is not read.
TEST(BlockTest, FillWithNonPositiveSizeWritesNothing) {
  for (int size : {0, -1, -4, INT32_MIN}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Bytes dst(8, 0xA5);
    z32test::ResetRecorder();
    // The null value passes only because the size is not positive. With size 3 it is reported, and
    // a null destination is reported even with size 0; BadArgumentsReportAndWriteNothing holds
    // both cases.
    EXPECT_EQ(zkMiscMemFill(dst.data(), nullptr, size, 3), 1);
    EXPECT_EQ(Show(dst), Show(Bytes(8, 0xA5)));
    EXPECT_EQ(ExpectNoCalls(), "");
  }
}

TEST(BlockTest, InvertComplementsEveryByte) {
  // The rows are 3, 4, 1 and 9 bytes long, so lengths that are not a multiple of a machine word
  // are tried too.
  for (const char* text : {"00 FF 0F", "00 FF 0F F0", "5A", "01 02 04 08 10 20 40 80 7F"}) {
    SCOPED_TRACE(text);
    Bytes src = Hex(text), want;
    for (uint8_t b : src) want.push_back(static_cast<uint8_t>(b ^ 0xFF));
    uint32_t n = static_cast<uint32_t>(src.size());

    // Into a separate destination: the source stays as it was.
    GuardedBuffer in(n), out(n);
    z32test::Load(in, src);
    z32test::ResetRecorder();
    EXPECT_EQ(zkMiscMemByteInvert(out.data(), in.data(), n), 1);
    EXPECT_EQ(Show(z32test::Contents(out)), Show(want));
    EXPECT_EQ(Show(z32test::Contents(in)), Show(src));
    EXPECT_EQ(ExpectNoCalls(), "");

    // In place, with a null destination and with the destination equal to the source.
    for (bool null_dst : {true, false}) {
      // The buffer is made and loaded anew for each pass. Inverting one buffer twice would bring
      // the source back and fail the second comparison.
      GuardedBuffer buf(n, z32test::kGuardBefore);
      z32test::Load(buf, src);
      // A null destination means in place for this function, unlike a null source, which is
      // reported as a bad argument.
      EXPECT_EQ(zkMiscMemByteInvert(null_dst ? nullptr : buf.data(), buf.data(), n), 1);
      EXPECT_EQ(Show(z32test::Contents(buf)), Show(want)) << (null_dst ? "null" : "equal");
    }
  }
}

TEST(BlockTest, ExchangeSwapsBuffers) {
  std::mt19937 rng(11);
  for (uint32_t n : {1u, 2u, 3u, 17u, 256u}) {
    SCOPED_TRACE("length " + std::to_string(n));
    // The two-byte rows are fixed and differ in both places, so 41 42 and 43 44 must visibly trade
    // places; the other lengths use random bytes.
    Bytes a0 = n == 2 ? Hex("41 42") : z32test::RandomBytes(rng, n);
    Bytes b0 = n == 2 ? Hex("43 44") : z32test::RandomBytes(rng, n);
    GuardedBuffer a(n), b(n, z32test::kGuardBefore);
    z32test::Load(a, a0);
    z32test::Load(b, b0);
    z32test::ResetRecorder();
    EXPECT_EQ(zkMiscMemExchange(a.data(), b.data(), n), 1);
    // Both sides are compared with the copies taken before the call. Checking one alone would let
    // a plain copy pass as an exchange.
    EXPECT_EQ(Show(z32test::Contents(a)), Show(b0));
    EXPECT_EQ(Show(z32test::Contents(b)), Show(a0));
    EXPECT_EQ(ExpectNoCalls(), "");
  }
}

TEST(BlockTest, CompareGivesFirstDifferenceFromOne) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t length;
    uint32_t want;
  };
  // Positions count from 1, which leaves 0 free to mean equal: 03 against 04 at index 2 gives 3.
  // The ten-byte row differs only in its last byte, so the result there is 10.
  const Case cases[] = {
      {"01 02 03", "01 02 04", 3, 3},
      {"01 02 03", "01 02 04", 2, 0},  // the difference lies past the length
      {"01", "02", 1, 1},
      {"FF", "FF", 1, 0},
      {"80 00", "7F 00", 2, 1},  // greater or smaller is not told
      {"7F 00", "80 00", 2, 1},
      {"00 00 00 00 00 00 00 00 00 01", "00 00 00 00 00 00 00 00 00 00", 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + ", length " + std::to_string(c.length));
    Bytes a = Hex(c.a), b = Hex(c.b);
    // The buffers hold just the compared length, so reading beyond it would leave the buffer.
    GuardedBuffer ga(c.length), gb(c.length, z32test::kGuardBefore);
    z32test::Load(ga, Bytes(a.begin(), a.begin() + c.length));
    z32test::Load(gb, Bytes(b.begin(), b.begin() + c.length));
    z32test::ResetRecorder();
    EXPECT_EQ(zkMiscMemCmp(ga.data(), gb.data(), c.length), c.want);
    EXPECT_EQ(ExpectNoCalls(), "");
  }
}

// A lowest-address-first byte copy, the model for every copy whose destination starts at or
// before its source.
Bytes CopyModel(Bytes buf, size_t dst, size_t src, size_t n) {
  // Going upwards reads each source byte before it is overwritten, provided dst is not above src.
  // With dst 1 and src 0 the first byte would instead spread through the whole run.
  for (size_t i = 0; i < n; ++i) buf[dst + i] = buf[src + i];
  return buf;
}

TEST(BlockTest, CopyIsExactDownwardsEvenOverlapping) {
  std::mt19937 rng(3);
  struct Case {
    size_t dst, src, length;
  };
  // Moving 33 bytes from 5 to 2 overlaps: the source runs from 5 to 37 and the destination from 2
  // to 34. An overlapping copy upwards is not among the cases, since the result asked for here
  // covers only the other directions and separate ranges.
  const Case cases[] = {
      {0, 1, 7},   {0, 1, 8},    // one byte down, odd and even
      {0, 3, 100}, {2, 5, 33},   // further down, overlapping
      {4, 4, 9},   {0, 50, 40},  // onto itself; apart
      {40, 0, 17}, {0, 1, 1},    // upwards without overlap; a single byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dst " + std::to_string(c.dst) + ", src " + std::to_string(c.src) + ", length " +
                 std::to_string(c.length));
    // The buffer ends where the higher of the two ranges ends. For dst 2, src 5 and length 33 that
    // is 38 bytes.
    size_t size = std::max(c.dst, c.src) + c.length;
    Bytes start = z32test::RandomBytes(rng, size);
    GuardedBuffer buf(size);
    z32test::Load(buf, start);
    z32test::ResetRecorder();
    EXPECT_EQ(
        zkMiscMemCopy(buf.data() + c.dst, buf.data() + c.src, static_cast<uint32_t>(c.length)), 1);
    // The whole buffer is compared, not just the destination, so stray writes around it show as
    // well. With dst 0, src 3 and length 100, the last three bytes must stay as they were.
    EXPECT_EQ(Show(z32test::Contents(buf)), Show(CopyModel(start, c.dst, c.src, c.length)));
    EXPECT_EQ(ExpectNoCalls(), "");
  }
}

TEST(BlockTest, BadArgumentsReportAndWriteNothing) {
  uint8_t a[8], b[8];
  const uint8_t value[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    int function;
    // A failed compare returns 1, the same value as a difference in the first byte, so only the
    // report tells the two apart. The other functions signal failure with 0.
    uint32_t failure;  // the result that signals the failure
    std::function<uint32_t()> call;
  };
  // Size 5 is one above the largest element size filled in FillRepeatsElement. The lambdas hold a
  // and b by reference, so they see the contents set afresh before each call.
  const Case cases[] = {
      {"Fill null destination", 4, 0, [&] { return zkMiscMemFill(nullptr, value, 2, 4); }},
      {"Fill null destination, size 0", 4, 0, [&] { return zkMiscMemFill(nullptr, value, 0, 4); }},
      {"Fill size 5", 4, 0, [&] { return zkMiscMemFill(a, value, 5, 1); }},
      {"Fill count 0", 4, 0, [&] { return zkMiscMemFill(a, value, 1, 0); }},
      {"Fill null value", 4, 0, [&] { return zkMiscMemFill(a, nullptr, 3, 2); }},
      {"Exchange null first", 5, 0, [&] { return zkMiscMemExchange(nullptr, b, 8); }},
      {"Exchange null second", 5, 0, [&] { return zkMiscMemExchange(a, nullptr, 8); }},
      {"Exchange length 0", 5, 0, [&] { return zkMiscMemExchange(a, b, 0); }},
      {"Invert null source", 6, 0, [&] { return zkMiscMemByteInvert(a, nullptr, 8); }},
      {"Invert length 0", 6, 0, [&] { return zkMiscMemByteInvert(a, b, 0); }},
      {"Cmp null first", 16, 1, [&] { return zkMiscMemCmp(nullptr, b, 8); }},
      {"Cmp null second", 16, 1, [&] { return zkMiscMemCmp(a, nullptr, 8); }},
      {"Cmp length 0", 16, 1, [&] { return zkMiscMemCmp(a, b, 0); }},
      {"Copy null destination", 17, 0, [&] { return zkMiscMemCopy(nullptr, b, 8); }},
      {"Copy null source", 17, 0, [&] { return zkMiscMemCopy(a, nullptr, 8); }},
      {"Copy length 0", 17, 0, [&] { return zkMiscMemCopy(a, b, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two buffers get different patterns, so an exchange or a copy between them would show.
    memset(a, 0xA5, sizeof a);
    memset(b, 0x5A, sizeof b);
    z32test::ResetRecorder();
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_EQ(ExpectOneReport(106, c.function, 1, 1), "");
    EXPECT_EQ(Show(a, sizeof a), Show(Bytes(8, 0xA5)));
    EXPECT_EQ(Show(b, sizeof b), Show(Bytes(8, 0x5A)));
  }
}

// On a 32-bit build count elements may not fit the address space; such a fill is reported
// rather than written with a wrapped length.
TEST(BlockTest, FillLargerThanAddressSpaceIsReported) {
  // The limit depends on size_t, so where it has 64 bits the test is skipped and the rest does not
  // run.
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every fill fits a 64-bit address space";
  Bytes dst(8, 0xA5);
  const uint8_t value[4] = {1, 2, 3, 4};
  for (int size : {2, 3, 4}) {
    SCOPED_TRACE("size " + std::to_string(size));
    z32test::ResetRecorder();
    // In 32 bits, 0x80000000 elements of 2 or 4 bytes wrap to a length of 0, and of 3 bytes to
    // 0x80000000. Size 1 is left out because that many bytes can still be expressed.
    EXPECT_EQ(zkMiscMemFill(dst.data(), value, size, 0x80000000u), 0);
    EXPECT_EQ(ExpectOneReport(106, 4, 1, 1), "");
    EXPECT_EQ(Show(dst), Show(Bytes(8, 0xA5)));
  }
}

}  // namespace

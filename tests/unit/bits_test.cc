// Expansion of packed 1-bit rows into bytes and packing byte rows back into bits.
#include <stdint.h>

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

// Rounds up so that a partial last byte counts: 8 pixels take 1 byte and 9 take 2. The sum is
// 32-bit and would wrap for a count within 7 of the type's maximum; the rows here stop at 300.
size_t Packed(uint32_t count) {
  return (count + 7) / 8;
}

// Independent models: pixel i is bit 7 - i % 8 of byte i / 8.
Bytes ExpandReference(const Bytes& packed, uint32_t count, uint8_t on) {
  Bytes out;
  // For B1, binary 1011 0001, pixel 0 reads bit 7 and gives the on value, pixel 1 reads bit 6 and
  // gives 0. The on value is FF for zkMiscMemBitToByte and 01 for zkMiscMemBitToByte1.
  for (uint32_t i = 0; i < count; ++i) out.push_back((packed[i / 8] >> (7 - i % 8)) & 1 ? on : 0);
  return out;
}
Bytes PackReference(const Bytes& bytes, uint8_t threshold) {
  // Starting from zeros leaves the bits after the last pixel clear, which is what the tests expect
  // of a partial last byte.
  Bytes out(Packed(static_cast<uint32_t>(bytes.size())), 0);
  // Strictly greater sets the bit, so a byte equal to the threshold stays clear. Pixel 9 sets 0x40
  // in byte 1.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] > threshold) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// Expands with the source exactly (count + 7) / 8 bytes and the destination exactly count
// bytes, each flush against a no-access page on the given side; one byte too many faults.
Bytes ExpandGuarded(int (*fn)(unsigned char*, const unsigned char*, uint32_t), const Bytes& src,
                    uint32_t count, z32test::GuardSide side, int* result) {
  GuardedBuffer in(Packed(count), side);
  // The source may be longer than the count needs; only its first Packed(count) bytes are loaded.
  // It must hold at least that many, or the iterator range runs past its end.
  z32test::Load(in, Bytes(src.begin(), src.begin() + Packed(count)));
  GuardedBuffer out(count, side);
  *result = fn(out.data(), in.data(), count);
  return z32test::Contents(out);
}

// The threshold stays 32 bits wide here, so values such as 0x17F reach zkMiscMemByteToBit uncut
// and its use of the low byte alone can be checked.
Bytes PackGuarded(const Bytes& src, uint32_t threshold, z32test::GuardSide side, int* result) {
  GuardedBuffer in(src.size(), side);
  z32test::Load(in, src);
  // Prefilled with ones so that the cleared low bits of a partial last byte show.
  GuardedBuffer out(Packed(static_cast<uint32_t>(src.size())), side, 0xFF);
  *result = zkMiscMemByteToBit(out.data(), in.data(), static_cast<uint32_t>(src.size()), threshold);
  return z32test::Contents(out);
}

TEST(BitsTest, ExpandHandWorkedRows) {
  struct Case {
    const char* name;
    int (*fn)(unsigned char*, const unsigned char*, uint32_t);
    uint32_t count;
    const char* src;
    const char* want;
  };
  // B1 C0 with count 10 takes all of B1 and the top two bits of C0, hence two more FF at the end.
  // 7F with count 1 looks at bit 7 alone, which is clear.
  const Case cases[] = {
      {"BitToByte 8", zkMiscMemBitToByte, 8, "B1", "FF 00 FF FF 00 00 00 FF"},
      {"BitToByte1 8", zkMiscMemBitToByte1, 8, "B1", "01 00 01 01 00 00 00 01"},
      {"BitToByte 10", zkMiscMemBitToByte, 10, "B1 C0", "FF 00 FF FF 00 00 00 FF FF FF"},
      {"BitToByte 3 reads one byte", zkMiscMemBitToByte, 3, "B1", "FF 00 FF"},
      {"BitToByte1 1", zkMiscMemBitToByte1, 1, "7F", "00"},
      {"BitToByte 9 ignores bits after the run", zkMiscMemBitToByte, 9, "00 FF",
       "00 00 00 00 00 00 00 00 FF"},
      {"BitToByte1 16", zkMiscMemBitToByte1, 16, "01 80",
       "00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    // Running each case with the guard page on either side catches an access before the start as
    // well as one past the end.
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(c.name);
      z32test::ResetRecorder();
      int result;
      Bytes got = ExpandGuarded(c.fn, Hex(c.src), c.count, side, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Show(got), Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

TEST(BitsTest, PackHandWorkedRows) {
  struct Case {
    const char* name;
    uint32_t threshold;
    const char* src;
    const char* want;
  };
  // In the nine-pixel row 01 02 03 00 FF 00 00 00 gives 1110 1000, E8, and the ninth pixel opens a
  // second byte as 80. With threshold 80 only 81 is above it, at pixel 2, hence 20.
  const Case cases[] = {
      {"eight pixels", 1, "FF 00 FF FF 00 00 00 FF", "B1"},
      {"partial byte, low bits cleared", 1, "FF 00 FF", "A0"},
      {"equal to threshold is clear", 0x80, "80 7F 81 80", "20"},
      {"nine pixels, threshold 0", 0, "01 02 03 00 FF 00 00 00 09", "E8 80"},
      {"nothing above 255", 0xFF, "FF FF FF FF FF", "00"},
      {"threshold FE", 0xFE, "FF FF FF FF FF", "F8"},
      {"sixteen pixels", 0x10, "11 10 00 FF 20 01 10 80 00 00 00 00 00 00 00 11", "99 01"},
      // Only the low byte of the threshold counts.
      {"threshold 17F acts as 7F", 0x17F, "80 7F 81 80", "B0"},
      {"threshold -1 acts as FF", 0xFFFFFFFFu, "FF FF", "00"},
      {"threshold 100 acts as 0", 0x100, "01 00 01", "A0"},
  };
  for (const Case& c : cases) {
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(c.name);
      z32test::ResetRecorder();
      int result;
      Bytes got = PackGuarded(Hex(c.src), c.threshold, side, &result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(Show(got), Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

TEST(BitsTest, BadArgumentsReportAndWriteNothing) {
  struct Fn {
    const char* name;
    int function;
    int (*call)(unsigned char*, const unsigned char*, uint32_t);
  };
  // Both expanders report under the same function number, 7; the packer has its own, 8.
  const Fn fns[] = {
      {"BitToByte", 7, zkMiscMemBitToByte},
      {"BitToByte1", 7, zkMiscMemBitToByte1},
      {"ByteToBit", 8,
       [](unsigned char* d, const unsigned char* s, uint32_t n) {
         // The fixed threshold gives the packer the same three-argument shape as the expanders, so
         // one loop can drive all of them.
         return zkMiscMemByteToBit(d, s, n, 1);
       }},
  };
  const uint8_t src[16] = {0xFF, 0x00, 0xFF, 0x80, 0x01, 0xFE, 0x7F, 0x10};
  struct Call {
    const char* what;
    bool null_dst, null_src;
    uint32_t count;
  };
  // One argument is wrong at a time, so each check has to work by itself and cannot hide behind
  // another.
  const Call calls[] = {{"null destination", true, false, 8},
                        {"null source", false, true, 8},
                        {"count 0", false, false, 0}};
  for (const Fn& fn : fns) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(fn.name) + ", " + call.what);
      // Sixteen bytes leave room beyond the 8 that expanding 8 pixels would write. The fill A5 is
      // neither 00, 01 nor FF, so expanded pixels would show.
      Bytes dst(16, 0xA5);
      z32test::ResetRecorder();
      EXPECT_EQ(
          fn.call(call.null_dst ? nullptr : dst.data(), call.null_src ? nullptr : src, call.count),
          0);
      // The arguments are group, function, step and reason; the three kinds of bad argument share
      // step 1 and reason 1.
      EXPECT_EQ(ExpectOneReport(106, fn.function, 1, 1), "");
      EXPECT_EQ(Show(dst), Show(Bytes(16, 0xA5)));
    }
  }
}

TEST(BitsTest, RandomRowsMatchReference) {
  // A fixed seed gives the same generator sequence on each run, so a failing row can be met again.
  std::mt19937 rng(31337);
  // Takes each count from 1 to 40, covering all remainders modulo 8 several times over, then goes
  // on in steps of 13: 53, 66 and so on up to 300.
  for (uint32_t count = 1; count <= 300; count += count < 40 ? 1 : 13) {
    SCOPED_TRACE("count " + std::to_string(count));
    Bytes packed = z32test::RandomBytes(rng, Packed(count));
    // Byte rows around every threshold, not only 00 and FF.
    Bytes row = z32test::RandomBytes(rng, count);
    // Keeps the low byte of one draw, because PackReference compares against an 8-bit threshold.
    uint8_t threshold = static_cast<uint8_t>(rng());
    for (auto side : z32test::kBothSides) {
      int result;
      ASSERT_EQ(Show(ExpandGuarded(zkMiscMemBitToByte, packed, count, side, &result)),
                Show(ExpandReference(packed, count, 0xFF)));
      ASSERT_EQ(result, 1);
      ASSERT_EQ(Show(ExpandGuarded(zkMiscMemBitToByte1, packed, count, side, &result)),
                Show(ExpandReference(packed, count, 0x01)));
      ASSERT_EQ(result, 1);
      ASSERT_EQ(Show(PackGuarded(row, threshold, side, &result)),
                Show(PackReference(row, threshold)));
      ASSERT_EQ(result, 1);
    }
  }
}

// Expanding then packing gives the packed row back, minus the bits after the last pixel.
TEST(BitsTest, ExpandThenPackRoundTrips) {
  std::mt19937 rng(99);
  for (uint32_t count : {1u, 5u, 8u, 9u, 31u, 64u, 250u}) {
    Bytes packed = z32test::RandomBytes(rng, Packed(count));
    Bytes want = packed;
    // For count 9 the shift is 7 and the mask 80, keeping one pixel. A whole number of bytes must
    // skip this: the shift would be 8, the mask 00, and the last byte would be wiped.
    if (count % 8) want.back() &= static_cast<uint8_t>(0xFF << (8 - count % 8));
    Bytes bytes(count), back(Packed(count));
    // Expanded pixels are 00 or FF, so any threshold from 0 to 254 separates them. At 255 nothing
    // is greater and the row would pack to zeros, so the loop ends before it.
    for (uint32_t threshold = 0; threshold <= 254; ++threshold) {
      SCOPED_TRACE("count " + std::to_string(count) + ", threshold " + std::to_string(threshold));
      ASSERT_EQ(zkMiscMemBitToByte(bytes.data(), packed.data(), count), 1);
      ASSERT_EQ(zkMiscMemByteToBit(back.data(), bytes.data(), count, threshold), 1);
      ASSERT_EQ(Show(back), Show(want));
    }
    // Here set pixels are 01, which is above threshold 0 only; any higher one would lose them.
    ASSERT_EQ(zkMiscMemBitToByte1(bytes.data(), packed.data(), count), 1);
    ASSERT_EQ(zkMiscMemByteToBit(back.data(), bytes.data(), count, 0), 1);
    EXPECT_EQ(Show(back), Show(want)) << "BitToByte1, count " << count;
  }
}

TEST(BitsTest, PackInPlaceEqualsSeparateBuffer) {
  std::mt19937 rng(5);
  for (uint32_t count : {1u, 7u, 8u, 9u, 16u, 17u, 100u, 299u}) {
    SCOPED_TRACE("count " + std::to_string(count));
    Bytes row = z32test::RandomBytes(rng, count);
    Bytes separate(Packed(count));
    ASSERT_EQ(zkMiscMemByteToBit(separate.data(), row.data(), count, 0x7F), 1);
    Bytes shared = row;
    // The packed row lands on the first pixels of its own source. With 9 pixels, bytes 0 and 1 are
    // replaced while bytes 2 to 8 must keep their pixels; row stays untouched as the copy to
    // compare with.
    ASSERT_EQ(zkMiscMemByteToBit(shared.data(), shared.data(), count, 0x7F), 1);
    EXPECT_EQ(Show(shared.data(), separate.size()), Show(separate));
    // The unpacked tail of the buffer is left alone.
    EXPECT_EQ(Show(shared.data() + separate.size(), count - separate.size()),
              Show(row.data() + separate.size(), count - separate.size()));
  }
}

}  // namespace

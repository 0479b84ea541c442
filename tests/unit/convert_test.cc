// Pixel format conversions between 24-bit pixels and 16-bit 5-5-5 and 5-6-5 words.
#include <stdint.h>
#include <stdio.h>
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

using ConvertFn = int (*)(void*, const void*, uint32_t);

// Ties one library conversion to the facts the tests need. The sizes are bytes per pixel, so
// buffer lengths are always count times one of them, and fn doubles as the key by which Reference
// picks its formula.
struct Conversion {
  const char* name;
  ConvertFn fn;
  int function;  // number in its bad-argument report
  size_t src_size;
  size_t dst_size;
};

const Conversion k888To555{"888To555", zkMiscMem888To555, 11, 3, 2};
const Conversion k555To888{"555To888", zkMiscMem555To888, 12, 2, 3};
const Conversion k888To565{"888To565", zkMiscMem888To565, 13, 3, 2};
const Conversion k565To888{"565To888", zkMiscMem565To888, 14, 2, 3};
const Conversion k565To555{"565To555", zkMiscMem565To555, 15, 2, 2};
// Holds copies of the five constants, which is harmless because a conversion is told apart by its
// fn pointer and not by its address.
const Conversion kAll[] = {k888To555, k555To888, k888To565, k565To888, k565To555};

// An independent model of each conversion, in channel values rather than shifts and masks.
Bytes Reference(const Conversion& c, const Bytes& src) {
  // Whole pixels only; leftover bytes that do not fill a pixel would be ignored.
  size_t n = src.size() / c.src_size;
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &src[i * c.src_size];
    // Words are stored low byte first, so CA 08 reads as 0x08CA. For 3-byte pixels this value is
    // not used.
    unsigned word = p[0] + 256u * (c.src_size == 2 ? p[1] : 0);
    unsigned top, mid, bot;  // field values
    if (c.fn == zkMiscMem888To555 || c.fn == zkMiscMem888To565) {
      bool six = c.fn == zkMiscMem888To565;
      // Dividing drops the low bits instead of rounding: 12 34 56 gives fields 2, 6 and 10 in
      // 5-5-5, and 2 * 1024 + 6 * 32 + 10 = 0x08CA is stored as CA 08.
      top = p[0] / 8;
      mid = six ? p[1] / 4 : p[1] / 8;
      bot = p[2] / 8;
      unsigned w = six ? top * 2048 + mid * 32 + bot : top * 1024 + mid * 32 + bot;
      out.push_back(static_cast<uint8_t>(w % 256));
      out.push_back(static_cast<uint8_t>(w / 256));
    } else if (c.fn == zkMiscMem555To888) {
      // The % 32 on the top field discards bit 15, so 0x8000 gives 32 % 32 = 0 and converts like
      // 0x0000.
      top = word / 1024 % 32, mid = word / 32 % 32, bot = word % 32;
      // The bits a field lacks are filled with ones, so field 2 becomes 23 (0x17), 31 becomes 255,
      // and 0 becomes 7 rather than 0.
      out.push_back(static_cast<uint8_t>(top * 8 + 7));
      out.push_back(static_cast<uint8_t>(mid * 8 + 7));
      out.push_back(static_cast<uint8_t>(bot * 8 + 7));
    } else if (c.fn == zkMiscMem565To888) {
      // The top field needs no remainder here, since a 16-bit word divided by 2048 is at most 31.
      top = word / 2048, mid = word / 32 % 64, bot = word % 32;
      out.push_back(static_cast<uint8_t>(top * 8 + 7));
      // The middle field has six bits, so just two are filled in: 0 becomes 3 and 63 becomes 255.
      out.push_back(static_cast<uint8_t>(mid * 4 + 3));
      out.push_back(static_cast<uint8_t>(bot * 8 + 7));
    } else {
      top = word / 2048, mid = word / 32 % 64, bot = word % 32;
      // Halving the middle field drops its lowest bit: 0x0020 has mid 1 and gives 0, while 0x07E0
      // has mid 63 and gives 31 * 32 = 0x03E0.
      unsigned w = top * 1024 + (mid / 2) * 32 + bot;
      out.push_back(static_cast<uint8_t>(w % 256));
      out.push_back(static_cast<uint8_t>(w / 256));
    }
  }
  return out;
}

// Runs a conversion with source and destination each flush against a no-access page on the
// given side, the destination prefilled with 0xCD; returns the result and the destination.
int RunGuarded(const Conversion& c, const Bytes& src, z32test::GuardSide side, Bytes* dst_out) {
  // The conversions take a pixel count, not a byte count; src must therefore hold whole pixels for
  // the two buffers to match.
  uint32_t count = static_cast<uint32_t>(src.size() / c.src_size);
  GuardedBuffer in(src.size(), side);
  z32test::Load(in, src);
  // Sized to the exact output, so that writing even one byte beyond it on the guarded side hits
  // the no-access page.
  GuardedBuffer out(count * c.dst_size, side);
  int result = c.fn(out.data(), in.data(), count);
  *dst_out = z32test::Contents(out);
  return result;
}

TEST(ConvertTest, HandWorkedPixels) {
  struct Case {
    // A reference is enough because the constants it is bound to live as long as the program.
    const Conversion& conv;
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      {k888To555, "12 34 56", "CA 08"},
      {k555To888, "CA 08", "17 37 57"},
      {k888To555, "00 00 00", "00 00"},
      {k555To888, "00 00", "07 07 07"},
      {k888To555, "FF FF FF", "FF 7F"},
      {k555To888, "FF 7F", "FF FF FF"},
      {k555To888, "00 80", "07 07 07"},  // bit 15 alone is ignored
      {k888To565, "FF 00 FF", "1F F8"},
      {k565To888, "1F F8", "FF 03 FF"},
      {k888To565, "12 34 56", "AA 11"},
      {k565To888, "AA 11", "17 37 57"},
      {k565To888, "00 00", "07 03 07"},
      {k565To555, "FF FF", "FF 7F"},
      {k565To555, "20 00", "00 00"},  // the lowest middle bit is dropped
      {k565To555, "E0 07", "E0 03"},
      // Several pixels: each field lands in its own place, in memory order.
      {k888To555, "F8 00 00 00 F8 00 00 00 F8", "00 7C E0 03 1F 00"},
      {k888To565, "07 03 07 F8 FC F8", "00 00 FF FF"},
      {k555To888, "00 7C E0 03 1F 00", "FF 07 07 07 FF 07 07 07 FF"},
      {k565To888, "00 F8 E0 07 1F 00", "FF 03 07 07 FF 07 07 03 FF"},
      {k565To555, "00 F8 E0 07 1F 00 00 80", "00 7C E0 03 1F 00 00 40"},
  };
  for (const Case& c : cases) {
    // Each case runs with the guard page on either side, to catch overruns as well as accesses
    // before the start.
    for (auto side : z32test::kBothSides) {
      SCOPED_TRACE(std::string(c.conv.name) + " of " + c.src);
      // Cleared before every run so that the check for no calls covers this conversion alone.
      z32test::ResetRecorder();
      Bytes got;
      EXPECT_EQ(RunGuarded(c.conv, Hex(c.src), side, &got), 1);
      EXPECT_EQ(Show(got), Show(Hex(c.want)));
      EXPECT_EQ(ExpectNoCalls(), "");
    }
  }
}

TEST(ConvertTest, BadArgumentsReportAndWriteNothing) {
  for (const Conversion& c : kAll) {
    // Twelve bytes are enough for four pixels of the widest source format, the largest count
    // passed below.
    uint8_t src[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Call {
      const char* what;
      bool null_dst, null_src;
      uint32_t count;
    };
    // The last entry breaks every rule at once and must still give a single report, with the same
    // numbers as the others.
    const Call calls[] = {
        {"null destination", true, false, 4},
        {"null source", false, true, 4},
        {"count 0", false, false, 0},
        {"everything missing", true, true, 0},
    };
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.what);
      // Four pixels of output need at most 12 bytes, so the 16-byte pattern would reveal a write
      // anywhere in that range.
      Bytes dst(16, 0xA5);
      z32test::ResetRecorder();
      EXPECT_EQ(
          c.fn(call.null_dst ? nullptr : dst.data(), call.null_src ? nullptr : src, call.count), 0);
      EXPECT_EQ(ExpectOneReport(106, c.function, 1, 1), "");
      EXPECT_EQ(Show(dst), Show(Bytes(16, 0xA5)));
    }
  }
}

// On a 32-bit build a run whose bytes exceed the address space cannot exist; it is reported
// rather than converted with wrapped offsets.
TEST(ConvertTest, RunLargerThanAddressSpaceIsReported) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "every 32-bit count fits a 64-bit address space";
  struct Case {
    const Conversion& conv;
    uint32_t count;
  };
  // Each count makes at least one side exceed 32 bits. For example, 0x55555556 * 3 wraps to 2 and
  // 0x80000000 * 2 wraps to 0, so a check on the wrapped size would let them through. In the two
  // widening cases only the destination is too large.
  const Case cases[] = {{k888To555, 0x55555556u},
                        {k555To888, 0x60000000u},
                        {k888To565, 0xFFFFFFFFu},
                        {k565To888, 0x55555556u},
                        {k565To555, 0x80000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conv.name);
    // The buffers are far smaller than the counts claim, so the call has to refuse before it
    // touches any pixel.
    Bytes src(16, 0x5A), dst(16, 0xA5);
    z32test::ResetRecorder();
    EXPECT_EQ(c.conv.fn(dst.data(), src.data(), c.count), 0);
    EXPECT_EQ(ExpectOneReport(106, c.conv.function, 1, 1), "");
    EXPECT_EQ(Show(dst), Show(Bytes(16, 0xA5)));
  }
}

TEST(ConvertTest, RandomRunsMatchReference) {
  // A fixed seed repeats the same bytes on every run, so a failure can be reproduced.
  std::mt19937 rng(20240607);
  std::vector<uint32_t> counts;
  for (uint32_t n = 1; n <= 40; ++n) counts.push_back(n);
  // Lengths on and next to powers of two, where code working in blocks would switch to handling a
  // remainder.
  for (uint32_t n : {63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 333u}) counts.push_back(n);
  for (const Conversion& c : kAll) {
    for (uint32_t n : counts) {
      for (auto side : z32test::kBothSides) {
        SCOPED_TRACE(std::string(c.name) + ", count " + std::to_string(n));
        Bytes src = z32test::RandomBytes(rng, n * c.src_size);
        Bytes got;
        z32test::ResetRecorder();
        // ASSERT ends the test at the first mismatch, which keeps one fault from printing a long
        // dump for every later count.
        ASSERT_EQ(RunGuarded(c, src, side, &got), 1);
        ASSERT_EQ(Show(got), Show(Reference(c, src)));
        ASSERT_EQ(ExpectNoCalls(), "");
      }
    }
  }
}

TEST(ConvertTest, NarrowingInPlaceEqualsSeparateBuffer) {
  std::mt19937 rng(7);
  // Only conversions whose output pixel is no larger than the input pixel are listed: pixel i is
  // written at 2 * i, never beyond its own source offset, so a forward pass does not overwrite
  // unread input. Widening would.
  for (const Conversion& c : {k888To555, k888To565, k565To555}) {
    for (uint32_t n : {1u, 2u, 3u, 7u, 16u, 101u, 256u}) {
      SCOPED_TRACE(std::string(c.name) + ", count " + std::to_string(n));
      Bytes src = z32test::RandomBytes(rng, n * c.src_size);
      Bytes separate(n * c.dst_size, 0xCD);
      ASSERT_EQ(c.fn(separate.data(), src.data(), n), 1);
      // A copy, because src must stay unchanged to supply the expected tail after the in-place
      // run.
      Bytes shared = src;
      ASSERT_EQ(c.fn(shared.data(), shared.data(), n), 1);
      EXPECT_EQ(Show(shared.data(), separate.size()), Show(separate));
      // Bytes past the narrowed run are left as they were.
      EXPECT_EQ(Show(shared.data() + separate.size(), shared.size() - separate.size()),
                Show(src.data() + separate.size(), src.size() - separate.size()));
    }
  }
}

// Every 16-bit word, through 24 bits and back.
TEST(ConvertTest, WordsSurviveWideningAndNarrowing) {
  Bytes words(2 * 65536);
  for (unsigned w = 0; w < 65536; ++w) {
    // Word w sits at byte offset 2 * w, low byte first, so the index itself is the expected value
    // when reading back.
    words[2 * w] = static_cast<uint8_t>(w);
    words[2 * w + 1] = static_cast<uint8_t>(w >> 8);
  }
  Bytes wide(3 * 65536), back(2 * 65536);
  ASSERT_EQ(zkMiscMem555To888(wide.data(), words.data(), 65536), 1);
  ASSERT_EQ(zkMiscMem888To555(back.data(), wide.data(), 65536), 1);
  for (unsigned w = 0; w < 65536; ++w) {
    unsigned got = back[2 * w] | back[2 * w + 1] << 8;
    ASSERT_EQ(got, w & 0x7FFF) << "5-5-5 word " << w;  // only bit 15 is lost
  }
  ASSERT_EQ(zkMiscMem565To888(wide.data(), words.data(), 65536), 1);
  ASSERT_EQ(zkMiscMem888To565(back.data(), wide.data(), 65536), 1);
  // All 16 bits belong to a field in 5-6-5, and narrowing drops just the ones that widening added,
  // so the words match without a mask.
  EXPECT_EQ(back, words);
}

// Every byte value, through 5-5-5 and back: the low three bits come back as ones.
TEST(ConvertTest, BytesThrough555KeepTopFiveBits) {
  Bytes px(3 * 256);
  // Pixel i / 3 starts each channel 85 apart, as in 1, 86, 171 for pixel 1, and the cast wraps at
  // 256. Every channel thus meets all 256 values, and swapped channels would show.
  for (unsigned i = 0; i < 3 * 256; ++i) px[i] = static_cast<uint8_t>(i / 3 + 85 * (i % 3));
  Bytes word(2 * 256), back(3 * 256);
  ASSERT_EQ(zkMiscMem888To555(word.data(), px.data(), 256), 1);
  ASSERT_EQ(zkMiscMem555To888(back.data(), word.data(), 256), 1);
  for (unsigned i = 0; i < 3 * 256; ++i) ASSERT_EQ(back[i], (px[i] & 0xF8) | 7) << "byte " << i;
}

}  // namespace

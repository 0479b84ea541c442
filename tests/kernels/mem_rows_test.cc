// The rows of the memory primitives (conversions, bit packing, replication, block operations)
// of every runnable instruction set against the C rows.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "kernels/isa_tables.h"
#include "mem/bit_rows.h"
#include "mem/block_rows.h"
#include "mem/convert_rows.h"
#include "mem/replicate_rows.h"
#include "support/row_harness.h"

namespace {

using z32::BitRows;
using z32::BlockRows;
using z32::ConvertRows;
using z32::ReplicateRows;
using z32test::RandomBytes;
using z32test::RowBuffers;
using z32test::RowCase;
using z32test::RowInputs;

// Each case pairs two lambdas: one builds the inputs for a given count, the other calls one row of
// whichever table it is handed. Since the second takes the table as a parameter, the same case
// runs unchanged against the C table and every other one.
TEST(ConvertRowsTest, EveryTableMatchesTheCRows) {
  struct Entry {
    const char* name;
    // A pointer to member names the row without choosing a table; the table is bound later, at the
    // call through t.*entry.row.
    z32::ConvertRow ConvertRows::*row;
    size_t src_bpp, dst_bpp;
  };
  const Entry entries[] = {{"888_to_555", &ConvertRows::conv_888_to_555, 3, 2},
                           {"555_to_888", &ConvertRows::conv_555_to_888, 2, 3},
                           {"888_to_565", &ConvertRows::conv_888_to_565, 3, 2},
                           {"565_to_888", &ConvertRows::conv_565_to_888, 2, 3},
                           {"565_to_555", &ConvertRows::conv_565_to_555, 2, 2}};
  std::vector<RowCase<ConvertRows>> cases;
  for (const Entry& e : entries) {
    // Captured by value in both lambdas, so the stored cases do not depend on the loop variable.
    const Entry entry = e;
    cases.push_back({e.name,
                     [entry](size_t count, std::mt19937& rng) {
                       RowInputs in;
                       // Here count is in pixels: 5 pixels of 888_to_555 read 15 bytes and write
                       // 10.
                       in.src = RandomBytes(count * entry.src_bpp, rng);
                       in.dst_bytes = count * entry.dst_bpp;
                       return in;
                     },
                     [entry](const ConvertRows& t, const RowBuffers& b, size_t count) {
                       (t.*entry.row)(b.src, b.dst, count);
                       // The row returns nothing, so a constant fills the result and the bytes
                       // written are what can differ.
                       return uint64_t{0};
                     },
                     // The narrowing rows convert in place.
                     e.dst_bpp <= e.src_bpp});
  }
  z32test::ExpectRowsMatchC(&z32::ConvertRowsFor, z32test::RunnableIsaTables(), cases);
}

TEST(BitRowsTest, EveryTableMatchesTheCRows) {
  std::vector<RowCase<BitRows>> cases;
  // The byte for a set bit: the two the exports use and a random one.
  cases.push_back({"bit_to_byte",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     // Eight pixels to a source byte, rounded up: 9 pixels need 2 bytes, and a
                     // count of 0 needs none.
                     in.src = RandomBytes((count + 7) / 8, rng);
                     in.dst_bytes = count;
                     const uint32_t on[] = {0xFF, 0x01, static_cast<uint32_t>(rng() & 0xFF)};
                     // The count picks the byte, so neighbouring run lengths use different ones: 3
                     // gives 0xFF, 4 gives 0x01 and 5 the random one.
                     in.param[0] = on[count % 3];
                     return in;
                   },
                   [](const BitRows& t, const RowBuffers& b, size_t count) {
                     t.bit_to_byte(b.src, b.dst, count, static_cast<uint8_t>(b.param[0]));
                     return uint64_t{0};
                   }});
  // Bytes around the threshold, so that equal, one above and one below all occur.
  cases.push_back({"byte_to_bit",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     const uint32_t thresholds[] = {
                         0, 1, 0x7F, 0x80, 0xFE, 0xFF, static_cast<uint32_t>(rng() & 0xFF)};
                     // Seven thresholds taken in turn by count: 8 picks 1, 9 picks 0x7F. The ends
                     // 0 and 0xFF are included because a comparison done with signed or saturating
                     // bytes is most likely to go wrong there.
                     const uint32_t threshold = thresholds[count % 7];
                     in.param[0] = threshold;
                     for (size_t i = 0; i < count; ++i) {
                       // Adds -1, 0 or 1. At the ends the value wraps when cast to a byte: one
                       // below threshold 0 becomes 0xFF, and one above 0xFF becomes 0, so both
                       // extremes meet each other.
                       const uint32_t near = threshold + (rng() % 3) - 1;
                       // About three bytes in four stay near the threshold; the rest are
                       // arbitrary.
                       in.src.push_back(static_cast<uint8_t>(rng() % 4 ? near : rng()));
                     }
                     // The output is packed, so a last partial group of pixels still takes a whole
                     // byte: 9 pixels write 2.
                     in.dst_bytes = (count + 7) / 8;
                     return in;
                   },
                   [](const BitRows& t, const RowBuffers& b, size_t count) {
                     t.byte_to_bit(b.src, b.dst, count, static_cast<uint8_t>(b.param[0]));
                     return uint64_t{0};
                   },
                   true});
  z32test::ExpectRowsMatchC(&z32::BitRowsFor, z32test::RunnableIsaTables(), cases);
}

TEST(ReplicateRowsTest, EveryTableMatchesTheCRows) {
  struct Entry {
    const char* name;
    z32::ReplicateRowFn ReplicateRows::*row;
    size_t size;
    // Selects how the buffers are sized, because count means source pixels for an enlarging row
    // and destination pixels for a reducing one.
    bool enlarge;
  };
  const Entry entries[] = {
      {"enlarge_1", &ReplicateRows::enlarge_1, 1, true},
      {"enlarge_2", &ReplicateRows::enlarge_2, 2, true},
      {"enlarge_3", &ReplicateRows::enlarge_3, 3, true},
      {"enlarge_3_reverse", &ReplicateRows::enlarge_3_reverse, 3, true},
      {"enlarge_4", &ReplicateRows::enlarge_4, 4, true},
      {"reduce_1", &ReplicateRows::reduce_1, 1, false},
      {"reduce_2", &ReplicateRows::reduce_2, 2, false},
      {"reduce_3", &ReplicateRows::reduce_3, 3, false},
      {"reduce_3_reverse", &ReplicateRows::reduce_3_reverse, 3, false},
      {"reduce_4", &ReplicateRows::reduce_4, 4, false},
  };
  std::vector<RowCase<ReplicateRows>> cases;
  for (const Entry& e : entries) {
    const Entry entry = e;
    cases.push_back({e.name,
                     [entry](size_t count, std::mt19937& rng) {
                       RowInputs in;
                       const size_t factors[] = {
                           1, 2, 3, 4, 5, 8, static_cast<size_t>(1 + rng() % 9)};
                       // The factor also turns with the count and is at least 1: a count of 5
                       // gives 8, and a count of 6 gives a random factor from 1 to 9.
                       const size_t n = factors[count % 7];
                       in.param[0] = static_cast<uint32_t>(n);
                       // With count 4 the factor is 5. Enlarging 3-byte pixels then reads 12 bytes
                       // and writes 60; reducing reads (3 * 5 + 1) * 3 = 48 and writes 12. The
                       // reducing size tests for a count of 0 first, since count - 1 would wrap
                       // around in size_t.
                       if (entry.enlarge) {
                         in.src = RandomBytes(count * entry.size, rng);
                         in.dst_bytes = count * n * entry.size;
                       } else {
                         // Only what is read: up to the last kept pixel.
                         in.src = RandomBytes(count ? ((count - 1) * n + 1) * entry.size : 0, rng);
                         in.dst_bytes = count * entry.size;
                       }
                       return in;
                     },
                     [entry](const ReplicateRows& t, const RowBuffers& b, size_t count) {
                       (t.*entry.row)(b.src, b.dst, count, b.param[0]);
                       return uint64_t{0};
                     }});
  }
  z32test::ExpectRowsMatchC(&z32::ReplicateRowsFor, z32test::RunnableIsaTables(), cases);
}

TEST(BlockRowsTest, EveryTableMatchesTheCRows) {
  std::vector<RowCase<BlockRows>> cases;
  // Ordered by pixel size, so that fills[size - 1] is the row for pixels of size bytes; the loop
  // below relies on this order.
  const z32::FillRowFn BlockRows::*fills[4] = {&BlockRows::fill_1, &BlockRows::fill_2,
                                               &BlockRows::fill_3, &BlockRows::fill_4};
  for (size_t size = 1; size <= 4; ++size) {
    const auto fill = fills[size - 1];
    cases.push_back({"fill_" + std::to_string(size),
                     [size](size_t count, std::mt19937& rng) {
                       RowInputs in;
                       // The source is a single pixel, the value to fill with, so its length is
                       // the pixel size whatever the count, even 0.
                       in.src = RandomBytes(size, rng);
                       in.dst_bytes = count * size;
                       return in;
                     },
                     [fill](const BlockRows& t, const RowBuffers& b, size_t count) {
                       (t.*fill)(b.dst, b.src, count);
                       return uint64_t{0};
                     }});
  }
  // Shared by the copy and invert cases, which both read and write count bytes.
  auto random_run = [](size_t count, std::mt19937& rng) {
    RowInputs in;
    in.src = RandomBytes(count, rng);
    in.dst_bytes = count;
    return in;
  };
  cases.push_back({"copy", random_run, [](const BlockRows& t, const RowBuffers& b, size_t count) {
                     t.copy(b.src, b.dst, count);
                     return uint64_t{0};
                   }});
  // Within one buffer, down by 1 to 40 bytes: the overlap a lowest-first copy allows.
  cases.push_back({"copy_down_overlapping",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     const uint32_t shift = 1 + rng() % 40;
                     // The buffer holds the run and the gap below it. With count 10 and shift 3 it
                     // has 13 bytes: bytes 3 to 12 move to 0 to 9, and the last three keep their
                     // old values.
                     in.src = RandomBytes(count + shift, rng);
                     in.param[0] = shift;
                     return in;
                   },
                   [](const BlockRows& t, const RowBuffers& b, size_t count) {
                     // Both pointers lie in the source buffer, so the result is left there and
                     // dst_bytes stays unset. The destination must be the lower address: copying
                     // upward lowest-first would overwrite bytes not yet read.
                     t.copy(b.src + b.param[0], b.src, count);
                     return uint64_t{0};
                   }});
  // The closing true marks a row that may also run in place, as for the narrowing conversions;
  // each output byte depends on the input byte at the same position.
  cases.push_back({"invert", random_run,
                   [](const BlockRows& t, const RowBuffers& b, size_t count) {
                     t.invert(b.src, b.dst, count);
                     return uint64_t{0};
                   },
                   true});
  cases.push_back({"exchange",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     in.src = RandomBytes(count, rng);
                     // An exchange reads both sides, so the destination needs contents of its own
                     // before the call; both buffers hold results afterwards.
                     in.dst_init = RandomBytes(count, rng);
                     in.dst_bytes = count;
                     return in;
                   },
                   [](const BlockRows& t, const RowBuffers& b, size_t count) {
                     t.exchange(b.src, b.dst, count);
                     return uint64_t{0};
                   }});
  // Equal runs, or runs that first differ at a random byte (often near the end).
  cases.push_back({"compare",
                   [](size_t count, std::mt19937& rng) {
                     RowInputs in;
                     in.src = RandomBytes(count, rng);
                     in.dst_init = in.src;
                     // About one run in four stays equal. Testing count first also keeps the
                     // remainders below from dividing by zero.
                     if (count && rng() % 4) {
                       // Half of the differences fall in the last 8 bytes, where a vector row is
                       // likely to be in its tail: for count 100 that is 92 to 99. A run shorter
                       // than 8 uses its whole length, so the subtraction cannot go below 0.
                       const size_t at =
                           rng() % 2 ? count - 1 - rng() % (count < 8 ? count : 8) : rng() % count;
                       // The mask is 1 to 255, never 0, so the chosen byte is certain to change.
                       in.dst_init[at] ^= static_cast<uint8_t>(1 + rng() % 255);
                     }
                     in.dst_bytes = count;
                     return in;
                   },
                   [](const BlockRows& t, const RowBuffers& b, size_t count) {
                     // Here the return value is the outcome to match, so a row must report a
                     // difference exactly as the C row does, not merely that there is one.
                     return static_cast<uint64_t>(t.compare(b.src, b.dst, count));
                   }});
  z32test::ExpectRowsMatchC(&z32::BlockRowsFor, z32test::RunnableIsaTables(), cases);
}

}  // namespace

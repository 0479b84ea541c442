// A table-driven comparison of row kernels with the C rows: every count from 0 to three widths
// of the widest vector plus one and a few large ones, source and destination offsets 0 to 3 and
// 31, seeded random inputs, outputs prefilled with different bytes, and every buffer flush
// against a no-access page after it and, in a second pass, before it.
#ifndef Z32_TESTS_SUPPORT_ROW_HARNESS_H_
#define Z32_TESTS_SUPPORT_ROW_HARNESS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "support/vector_state.h"

namespace z32test {

// The inputs of one row call, as a case builds them for a count.
struct RowInputs {
  std::vector<uint8_t> src;       // the source bytes (also the in-place buffer)
  size_t dst_bytes = 0;           // bytes the row writes at dst
  std::vector<uint8_t> dst_init;  // when not empty, dst holds these before the call (both runs)
  std::vector<int32_t> index;     // map entries, when the row takes them
  std::vector<int32_t> fraction;
  uint32_t param[2] = {0, 0};  // the case's own scalars (a fraction, a factor, ...)
};

// The placed buffers a run sees.
struct RowBuffers {
  uint8_t* src;
  uint8_t* dst;
  const int32_t* index;
  const int32_t* fraction;
  const uint32_t* param;
};

template <typename Table>
struct RowCase {
  std::string name;
  std::function<RowInputs(size_t count, std::mt19937& rng)> make;
  // Runs the case's row of table; the result is compared too (0 for rows without one).
  std::function<uint64_t(const Table&, const RowBuffers&, size_t count)> run;
  // The row may run with dst == src; such a call is compared as well.
  bool in_place = false;
};

// One instruction-set level's table.
struct IsaTable {
  std::string name;
  uint32_t mask;
};

// The seed of a case's inputs at one count, the same on every build.
uint32_t CaseSeed(const std::string& name, size_t count);

// Counts every case runs at.
std::vector<size_t> RowCounts();
// Offsets of source and destination from the guard page's side.
std::vector<size_t> RowOffsets();
// A random value of 16 bits, often one of the fractions where rounding turns: 0, 1, 0x7FFF,
// 0x8000, 0xFFFF.
int32_t RandomFraction(std::mt19937& rng);
// count random bytes.
std::vector<uint8_t> RandomBytes(size_t count, std::mt19937& rng);
// count non-decreasing map indices from 0, enlarging and shrinking by turns; the caller takes
// the source size from the last one.
std::vector<int32_t> RandomIndices(size_t count, std::mt19937& rng);

// Memory placed flush against a no-access page, grown as needed.
class GuardedArena {
 public:
  explicit GuardedArena(GuardSide side) : side_(side) {}
  // bytes bytes, offset bytes away from the guard page, the rest of the arena filled with fill;
  // the offset bytes between the block and the guard are filled with fill as well.
  uint8_t* Place(size_t bytes, size_t offset, uint8_t fill);
  // True when the offset bytes between the last placed block and the guard still hold fill.
  bool SlackIntact(uint8_t fill) const;

 private:
  GuardSide side_;
  std::unique_ptr<GuardedBuffer> buffer_;
  uint8_t* slack_ = nullptr;
  size_t slack_size_ = 0;
};

namespace internal {

// Runs the case once over the inputs placed in the arenas; src_arena also serves as dst when
// in_place.
template <typename Table>
void PlaceAndRun(const Table& table, const RowCase<Table>& c, const RowInputs& in, size_t count,
                 size_t src_off, size_t dst_off, GuardedArena* arenas, uint8_t dst_fill,
                 bool in_place, std::vector<uint8_t>* src_after, std::vector<uint8_t>* dst_after,
                 uint64_t* result, bool* slack_ok, bool* upper_clear) {
  uint8_t* src = arenas[0].Place(in.src.size(), src_off, 0xEE);
  if (!in.src.empty()) memcpy(src, in.src.data(), in.src.size());
  uint8_t* dst = src;
  if (!in_place) {
    dst = arenas[1].Place(in.dst_bytes, dst_off, dst_fill);
    if (!in.dst_init.empty()) memcpy(dst, in.dst_init.data(), in.dst_bytes);
  }
  auto place_entries = [&](GuardedArena& arena, const std::vector<int32_t>& entries) {
    uint8_t* p = arena.Place(entries.size() * sizeof(int32_t), 0, 0xEE);
    if (!entries.empty()) memcpy(p, entries.data(), entries.size() * sizeof(int32_t));
    return reinterpret_cast<const int32_t*>(p);
  };
  const RowBuffers buffers{src, dst, place_entries(arenas[2], in.index),
                           place_entries(arenas[3], in.fraction), in.param};
  *result = c.run(table, buffers, count);
  *upper_clear = !UpperVectorHalvesInUse();
  src_after->assign(src, src + in.src.size());
  if (!in_place) dst_after->assign(dst, dst + in.dst_bytes);
  *slack_ok = arenas[0].SlackIntact(0xEE) && (in_place || arenas[1].SlackIntact(dst_fill));
}

}  // namespace internal

// Compares every case's row in each table of levels with the row of the C table (level mask 0)
// exactly: result, destination bytes and source bytes after the call. A level whose table is
// the same as a lower one's is run once only.
template <typename Table>
void ExpectRowsMatchC(const Table& (*rows_for)(uint32_t), const std::vector<IsaTable>& levels,
                      const std::vector<RowCase<Table>>& cases) {
  const Table& reference = rows_for(0);
  std::vector<const Table*> done;
  for (const IsaTable& level : levels) {
    const Table& table = rows_for(level.mask);
    bool seen = false;
    for (const Table* t : done) seen = seen || memcmp(t, &table, sizeof(Table)) == 0;
    if (seen) continue;
    done.push_back(&table);
    for (const RowCase<Table>& c : cases) {
      SCOPED_TRACE(level.name + " " + c.name);
      const GuardSide sides[2] = {kGuardAfter, kGuardBefore};
      for (GuardSide side : sides) {
        GuardedArena arenas[4] = {GuardedArena(side), GuardedArena(side), GuardedArena(side),
                                  GuardedArena(side)};
        for (size_t count : RowCounts()) {
          std::mt19937 rng(CaseSeed(c.name, count));
          const RowInputs in = c.make(count, rng);
          // The C row into plain memory, its output prefilled with other bytes than the row
          // under test gets.
          std::vector<uint8_t> ref_src = in.src;
          std::vector<uint8_t> ref_dst =
              in.dst_init.empty() ? std::vector<uint8_t>(in.dst_bytes, 0xA5) : in.dst_init;
          const RowBuffers ref_buffers{ref_src.data(), ref_dst.data(), in.index.data(),
                                       in.fraction.data(), in.param};
          const uint64_t ref_result = c.run(reference, ref_buffers, count);
          for (size_t src_off : RowOffsets()) {
            for (size_t dst_off : RowOffsets()) {
              std::vector<uint8_t> src_after, dst_after;
              uint64_t result;
              bool slack_ok;
              bool upper_clear;
              internal::PlaceAndRun(table, c, in, count, src_off, dst_off, arenas, 0x5A, false,
                                    &src_after, &dst_after, &result, &slack_ok, &upper_clear);
              const bool same = result == ref_result && src_after == ref_src &&
                                dst_after == ref_dst && slack_ok && upper_clear;
              ASSERT_TRUE(same) << "count " << count << ", src offset " << src_off
                                << ", dst offset " << dst_off << ", guard "
                                << (side == kGuardAfter ? "after" : "before")
                                << (result != ref_result   ? ": result differs"
                                    : src_after != ref_src ? ": source differs"
                                    : dst_after != ref_dst ? ": destination differs"
                                    : !slack_ok
                                        ? ": wrote past its bytes"
                                        : ": left the upper halves of the vector registers in use");
            }
          }
          if (c.in_place) {
            std::vector<uint8_t> ref_buf = in.src;
            const RowBuffers ref_in_place{ref_buf.data(), ref_buf.data(), in.index.data(),
                                          in.fraction.data(), in.param};
            const uint64_t ref_in_place_result = c.run(reference, ref_in_place, count);
            for (size_t off : RowOffsets()) {
              std::vector<uint8_t> src_after, unused;
              uint64_t result;
              bool slack_ok;
              bool upper_clear;
              internal::PlaceAndRun(table, c, in, count, off, 0, arenas, 0x5A, true, &src_after,
                                    &unused, &result, &slack_ok, &upper_clear);
              ASSERT_TRUE(result == ref_in_place_result && src_after == ref_buf && slack_ok &&
                          upper_clear)
                  << "in place, count " << count << ", offset " << off << ", guard "
                  << (side == kGuardAfter ? "after" : "before");
            }
          }
        }
      }
    }
  }
}

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_ROW_HARNESS_H_

// Row-by-row benchmarks of the pixel-run exports: an image's rows handed to one call each.
#ifndef Z32_BENCH_ROW_JOBS_H_
#define Z32_BENCH_ROW_JOBS_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace z32bench {

// Turns one source row into one destination row; false when the call reports a failure.
using RowFn = std::function<bool(uint8_t* dst, const uint8_t* src)>;

struct RowJob {
  std::string name;  // row group, e.g. "bits/bittobyte/1920x1080"
  size_t src_row_bytes;
  size_t dst_row_bytes;
  int rows;
  size_t pixels_per_row;  // for the items-per-second counter
  RowFn ours;
  RowFn loop;  // a plain C loop doing the same, or empty; must match ours byte for byte
};

// Registers name/ours, name/memcpy (a copy of each destination row: the floor) and, when given,
// name/loop, all on one shared workspace whose source rows are seeded random bytes; with
// ours_only, name/ours alone.
void RegisterRowJob(const RowJob& job, bool ours_only);

// The rows of bits, enlarge, reduce, fill and copy.
void RegisterMemRows(bool ours_only);

}  // namespace z32bench

#endif  // Z32_BENCH_ROW_JOBS_H_

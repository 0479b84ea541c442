// Row-by-row benchmarks of the pixel-run exports: an image's rows handed to one call each.
#ifndef Z32_BENCH_ROW_JOBS_H_
#define Z32_BENCH_ROW_JOBS_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace z32bench {

// Turns one source row into one destination row; false when the call reports a failure.
using RowFn = std::function<bool(uint8_t* dst, const uint8_t* src)>;

struct RowJob {
  std::string name;  // row group, e.g. "convert/888to555/1920x1080"
  size_t src_row_bytes;
  size_t dst_row_bytes;
  int rows;
  size_t pixels_per_row;  // for the items-per-second counter
  RowFn ours;
  RowFn loop;  // a plain C loop doing the same, or empty; must match ours byte for byte
};

// Registers name/ours, name/memcpy (a copy of each destination row: the floor) and, when given,
// name/loop. The source rows are seeded random bytes.
void RegisterRowJob(const RowJob& job);

// The job's source image and our result, for peers registered elsewhere; false when one of our
// calls failed.
bool MakeRowJobReference(const RowJob& job, std::vector<uint8_t>* src, std::vector<uint8_t>* ours);

}  // namespace z32bench

#endif  // Z32_BENCH_ROW_JOBS_H_

// Row-by-row benchmarks of the pixel-run exports: an image's rows handed to one call each.
#ifndef Z32_BENCH_ROW_JOBS_H_
#define Z32_BENCH_ROW_JOBS_H_

#include <stddef.h>
#include <stdint.h>

#include "cases.h"

namespace z32bench {

// Registers name/ours, name/memcpy (the floor: a copy of each row the job writes, unless it
// writes none) and, when given, name/loop, all on one shared workspace whose source rows are
// seeded random bytes; with ours_only, name/ours alone.
void RegisterRowJob(const RowJob& job, bool ours_only);

// The rows of bits, enlarge, reduce, fill, copy, invert, exchange and compare.
void RegisterMemRows(bool ours_only);

}  // namespace z32bench

#endif  // Z32_BENCH_ROW_JOBS_H_

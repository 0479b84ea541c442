// The pixel format conversions timed by every converter.
#ifndef Z32_BENCH_CONVERT_CASES_H_
#define Z32_BENCH_CONVERT_CASES_H_

#include <vector>

#include "row_jobs.h"

namespace z32bench {

struct ConvertCase {
  RowJob job;      // "convert/888to555/1920x1080" and our export, one call per row
  int src_layout;  // layout codes of bench_support.h
  int dst_layout;
  int width;
};

const std::vector<ConvertCase>& ConvertCases();

}  // namespace z32bench

#endif  // Z32_BENCH_CONVERT_CASES_H_

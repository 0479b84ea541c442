// The cases every contender is timed on: scaling, conversions and the other pixel runs. Free of
// any benchmark library, so that the plain timer builds for Windows too.
#ifndef Z32_BENCH_CASES_H_
#define Z32_BENCH_CASES_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"

namespace z32bench {

struct ScaleCase {
  const char* family;  // "bilinear", "nearest" or "mono"
  int method;          // Resample's method code
  int code;            // Resample's bit-depth code
  int src_width;
  int src_height;
  int dst_width;
  int dst_height;

  size_t SrcBytes() const;
  size_t DstBytes() const;
  size_t DstPixels() const;
};

const std::vector<ScaleCase>& ScaleCases();

// "bilinear/24/1920x1080-2560x1440"; a scaler's row is this name and "/" its own.
std::string ScaleCaseName(const ScaleCase& c);

// The case's shared buffers: src holds the test picture, ours our result of scaling it.
Workspace& ScaleWorkspace(const ScaleCase& c);

using ConvertFn = int (*)(void* dst, const void* src, uint32_t count);
using LoopFn = void (*)(uint8_t* dst, const uint8_t* src, size_t count);

struct ConvertCase {
  std::string name;  // "convert/888to555/4Mpx": one run of that many pixels per call
  const char* conversion;
  int src_layout;  // layout codes of bench_support.h
  int dst_layout;
  size_t pixels;
  ConvertFn ours;
  LoopFn loop;  // a plain per-pixel loop as a caller would write it; must give our bytes

  size_t SrcBytes() const { return pixels * BytesPerPixel(src_layout); }
  size_t DstBytes() const { return pixels * BytesPerPixel(dst_layout); }
};

const std::vector<ConvertCase>& ConvertCases();

// The case's shared buffers: src holds seeded random pixels, ours our conversion of them.
Workspace& ConvertWorkspace(const ConvertCase& c);

// Turns one source row into one destination row; false when the call reports a failure.
using RowFn = std::function<bool(uint8_t* dst, const uint8_t* src)>;

// What a job's copy floor copies, row by row: the bytes the job writes to the destination, the
// source rows (for a job that writes into its source), or nothing (for a job that only reads).
enum class RowFloor { kDestination, kSource, kNone };

struct RowJob {
  std::string name;  // row group, e.g. "bits/bittobyte/1920x1080"
  size_t src_row_bytes;
  size_t dst_row_bytes;
  int rows;
  size_t pixels_per_row;  // for the items-per-second counter
  RowFn ours;
  RowFn loop;  // a plain C loop doing the same, or empty; must match ours byte for byte
  RowFloor floor = RowFloor::kDestination;
  bool twin_source = false;  // each source row is two equal halves, for compare and exchange
};

// The rows of bits, enlarge, reduce, fill, copy, invert, exchange and compare.
const std::vector<RowJob>& MemJobs();

// Runs fn over every row of the job's image once; false as soon as a row fails.
bool RunRows(const RowJob& job, const RowFn& fn, uint8_t* dst, const uint8_t* src);

// The job's shared buffers: src holds seeded random rows, ours our result of them.
Workspace& JobWorkspace(const RowJob& job);

}  // namespace z32bench

#endif  // Z32_BENCH_CASES_H_

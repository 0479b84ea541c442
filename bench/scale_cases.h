// The scaling cases every scaler is timed on, and the check that a peer's result is comparable.
#ifndef Z32_BENCH_SCALE_CASES_H_
#define Z32_BENCH_SCALE_CASES_H_

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace z32bench {

struct ScaleCase {
  const char* method_name;  // "nearest" or "bilinear"
  int method;               // Resample's method code
  int code;                 // Resample's bit-depth code
  int src_width;
  int src_height;
  int dst_width;
  int dst_height;

  size_t SrcBytes() const;
  size_t DstBytes() const;
  size_t DstPixels() const;
};

const std::vector<ScaleCase>& ScaleCases();

// "scale/bilinear/24/640x480-1024x768"; a scaler's row is this name and "/" its own.
std::string ScaleCaseName(const ScaleCase& c);

// The case's source picture and our result of scaling it, made once per case.
struct ScaleReference {
  std::vector<uint8_t> src;
  std::vector<uint8_t> ours;
  bool ok;
};
const ScaleReference& ReferenceFor(const ScaleCase& c);

// A peer's result must stay close to ours, or the two were not asked the same thing (another
// size, layout or channel order). Records the mean difference as a counter and stops the row
// with an error when it is above the bound; true when the row may go on.
bool CheckPeerResult(benchmark::State& state, const ScaleCase& c, const uint8_t* peer_dst);

// Mean difference per colour channel (0 to 255) that peers with other sampling positions and
// rounding stay within on the smooth test pictures.
inline constexpr double kPeerMeanBound = 8.0;

}  // namespace z32bench

#endif  // Z32_BENCH_SCALE_CASES_H_

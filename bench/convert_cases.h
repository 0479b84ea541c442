// The converters' list and the check that a peer's conversion is comparable.
#ifndef Z32_BENCH_CONVERT_CASES_H_
#define Z32_BENCH_CONVERT_CASES_H_

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "cases.h"

namespace z32bench {

// A converting peer's result must match ours in every channel to within the low bits that
// widening fills differently (at most 7 levels) or that narrowing may round (one field step,
// 8 levels). Records the largest difference; true when the row may go on.
bool CheckConverted(benchmark::State& state, const ConvertCase& c, const uint8_t* peer_dst);

// Peers converting a whole case per call, added while the program starts.
using ConvertRun = void (*)(benchmark::State& state, const ConvertCase& c);
using ConvertAccepts = bool (*)(const ConvertCase& c);
bool AddConvertPeer(const std::string& who, ConvertRun run, ConvertAccepts accepts = nullptr);

// Registers, per case, ours, the copy floors of the destination and of the source, the plain
// loop and every peer; with ours_only, our rows alone.
void RegisterConvertRows(bool ours_only);

// Pixels per step of a peer that goes through a 32-bit form: small enough for the first-level
// cache, as a careful caller would choose.
inline constexpr size_t kChainPixels = 2048;

}  // namespace z32bench

#endif  // Z32_BENCH_CONVERT_CASES_H_

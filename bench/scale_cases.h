// The scalers' list and the check that a peer's result is comparable.
#ifndef Z32_BENCH_SCALE_CASES_H_
#define Z32_BENCH_SCALE_CASES_H_

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cases.h"

namespace z32bench {

// A peer's result must stay close to ours, or the two were not asked the same thing (another
// size, layout or channel order). Records the mean difference as a counter and stops the row
// with an error when it is above the bound; true when the row may go on.
bool CheckPeerResult(benchmark::State& state, const ScaleCase& c, const uint8_t* peer_dst);

// Mean difference per colour channel (0 to 255) that peers with other sampling positions and
// rounding stay within on the smooth test pictures.
inline constexpr double kPeerMeanBound = 8.0;

// The same check without a benchmark row: false, with the reason in *error, when the result is
// not comparable; *mean_diff gets the mean difference either way.
bool CheckPeerBytes(const ScaleCase& c, const uint8_t* peer_dst, std::string* error,
                    double* mean_diff);

// One contender's call on a case, set up on the case's workspace: scales it once, false when the
// call reports a failure. What it needs (contexts, staging pictures) lives as long as the call.
using ScaleCall = std::function<bool()>;

// A peer scaler: sets up one case on the case's workspace, makes one untimed call and checks its
// result, and returns the call; or returns an empty call with the reason in *error and, when the
// result was compared, the mean difference in *mean_diff. accepts, when given, leaves out the
// cases the peer cannot do at all.
using ScaleOpen = ScaleCall (*)(const ScaleCase& c, std::string* error, double* mean_diff);
using ScaleAccepts = bool (*)(const ScaleCase& c);
struct ScalePeer {
  std::string who;
  ScaleOpen open;
  ScaleAccepts accepts;
};

// Peers add themselves while the program starts; rows are registered case by case afterwards,
// so that every contender of a case runs on the same buffers one after another.
bool AddScalePeer(const std::string& who, ScaleOpen open, ScaleAccepts accepts = nullptr);

// Times every contender of every case whose name matches filter in rounds: each round calls
// each contender once, in an order that turns by one place from round to round, on the same
// buffers, and times each call alone, as a caller that scales a picture once sees it. Writes
// one JSON entry per call in the shape of the benchmark program's output to out. Returns false
// when a contender failed.
bool RunInterleaved(const std::string& filter, int rounds, FILE* out);

// Registers, per case, ours, the copy floor and every peer that accepts it; with ours_only,
// our rows alone (the runs under restricted instruction sets).
void RegisterScaleRows(bool ours_only);

// A peer that can split one call over threads: threads > 0 asks for that many, 0 for the
// peer's own default.
using ThreadedScaleRun = void (*)(benchmark::State& state, const ScaleCase& c, int threads);
bool AddThreadedScalePeer(const std::string& who, ThreadedScaleRun run);

// The cases timed at several thread counts (three large ones and a small one), in processes of
// their own (our thread count is read when the library is loaded): with threads > 0, ours, a copy
// floor on as many threads and every threaded peer at that count, named "<who>_t<threads>"; with 0,
// the peers alone at their default count, named "<who>_default". Only contenders whose name
// (ours, memcpy, opencv, ...) matches who are registered, so that each can have a process of
// its own.
void RegisterThreadRows(int threads, const std::string& who);

}  // namespace z32bench

#endif  // Z32_BENCH_SCALE_CASES_H_

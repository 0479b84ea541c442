// Resample over the exported API, the floor of copying its destination bytes, and the rows of
// every case in one place.
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_support.h"
#include "scale_cases.h"
#include "timing.h"
#include "z32misc.h"

namespace z32bench {

// Peers call this after one untimed run and before their timing loop. The reference is the stored
// ws.ours, because the peer has just written its own picture into ws.dst.
bool CheckPeerResult(benchmark::State& state, const ScaleCase& c, const uint8_t* peer_dst) {
  const Workspace& ws = ScaleWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("Resample failed on the reference picture");
    return false;
  }
  // Packed rows are compared bit by bit over whole bytes.
  const size_t count = c.code == Z32_DEPTH_MONO ? c.DstBytes() * 8 : c.DstPixels();
  const Difference d = Compare(c.code, ws.ours.data(), peer_dst, count);
  state.counters["mean_diff"] = d.mean;
  if (d.mean > kPeerMeanBound) {
    const std::string why = "result differs from ours by " + std::to_string(d.mean) +
                            " per channel on average: not the same task";
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

namespace {

// A function-local static is built on first use, so peers that register from static initialisers
// in other source files find it ready in whatever order those run.
std::vector<ScalePeer>& Peers() {
  static std::vector<ScalePeer> peers;
  return peers;
}

void BM_ResampleOurs(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("Resample failed");
    return;
  }
  for (auto _ : state) {
    if (Resample(c.code, ws.src.data(), c.src_width, c.src_height, ws.dst.data(), c.dst_width,
                 c.dst_height, c.method) != 1) {
      state.SkipWithError("Resample failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  // Checked after the loop, so the comparison costs no measured time.
  if (!HoldsOurs(ws)) {
    state.SkipWithError("Resample gave another result on a repeated call");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
  // Items are destination pixels, the unit the peers report too, so rates within a case compare
  // directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

// The least any scaler must do: write every destination byte once.
void BM_ResampleFloor(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  TimeCopy(state, ws.dst.data(), ws.scratch.data(), c.DstBytes(), c.DstPixels());
}

// Forwards to the peer's own function, which runs the timing loop and checks its result itself.
void BM_Peer(benchmark::State& state, ScaleCase c, ScaleRun run) {
  run(state, c);
}

}  // namespace

// Always returns true, so that a namespace-scope constant can be initialised by the call and
// several calls can be chained with &&.
bool AddScalePeer(const std::string& who, ScaleRun run, ScaleAccepts accepts) {
  Peers().push_back(ScalePeer{who, run, accepts});
  return true;
}

// Call it once static initialisation is over: a peer added later gets no rows.
void RegisterScaleRows(bool ours_only) {
  for (const ScaleCase& c : ScaleCases()) {
    const std::string name = ScaleCaseName(c);
    Configure(benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_ResampleOurs, c));
    if (ours_only) continue;
    Configure(benchmark::RegisterBenchmark((name + "/memcpy").c_str(), BM_ResampleFloor, c));
    for (const ScalePeer& p : Peers()) {
      // A null accepts means the peer takes every case, as swscale does.
      if (p.accepts && !p.accepts(c)) continue;
      Configure(benchmark::RegisterBenchmark((name + "/" + p.who).c_str(), BM_Peer, c, p.run));
    }
  }
}

}  // namespace z32bench

// The 24-bit / 16-bit conversions over the exported API, beside plain loops and the copy floors.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "bench_support.h"
#include "convert_cases.h"
#include "timing.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// Registers and times the conversion rows: ours, two plain copies for scale, a plain loop and the
// added peers. Peers arrive through AddConvertPeer, normally during static initialization, and
// must be in the list before RegisterConvertRows walks it. Rows fetch the case's workspace when
// they run, not when they are registered, and share its source and reference result. They also
// share dst, so a row must write it before comparing it.
struct ConvertPeer {
  std::string who;
  ConvertRun run;
  ConvertAccepts accepts;
};

std::vector<ConvertPeer>& Peers() {
  // A function-local static is constructed on first use, even when that comes from another file's
  // initializer, whose order against this file's is not fixed.
  static std::vector<ConvertPeer> peers;
  return peers;
}

}  // namespace

bool CheckConverted(benchmark::State& state, const ConvertCase& c, const uint8_t* peer_dst) {
  constexpr int kLargestChannelDifference = 8;
  const Workspace& ws = ConvertWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("our conversion failed");
    return false;
  }
  const Difference d = Compare(c.dst_layout, ws.ours.data(), peer_dst, c.pixels);
  // Recorded before the limit is applied, so a rejected peer has its figure set too.
  state.counters["max_diff"] = d.max;
  if (d.max > kLargestChannelDifference) {
    const std::string why = "result differs from ours by up to " + std::to_string(d.max) +
                            " levels: not the same conversion";
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

bool AddConvertPeer(const std::string& who, ConvertRun run, ConvertAccepts accepts) {
  Peers().push_back(ConvertPeer{who, run, accepts});
  // The constant result lets a peer register itself by initializing a namespace-scope constant, as
  // convert_libyuv.cc does.
  return true;
}

namespace {

void Done(benchmark::State& state, const ConvertCase& c) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pixels));
  // Counts the bytes written, not those read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.DstBytes()));
}

void BM_Ours(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("our conversion failed");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(c.pixels);
  for (auto _ : state) {
    if (c.ours(ws.dst.data(), ws.src.data(), n) != 1) {
      state.SkipWithError("our conversion failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  // Tested straight after the loop, because a later library call such as the memcmp in HoldsOurs
  // could change the register state our conversion left.
  if (UpperVectorHalvesInUse()) {
    state.SkipWithError("our conversion left the upper halves of the vector registers in use");
    return;
  }
  if (!HoldsOurs(ws)) {
    state.SkipWithError("a repeated conversion gave other bytes");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
  Done(state, c);
}

void BM_Loop(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  // One untimed run first, so that a loop with other results is never timed.
  c.loop(ws.dst.data(), ws.src.data(), c.pixels);
  if (!ws.ok || !HoldsOurs(ws)) {
    state.SkipWithError("the plain loop's result differs from ours");
    return;
  }
  for (auto _ : state) {
    c.loop(ws.dst.data(), ws.src.data(), c.pixels);
    benchmark::ClobberMemory();
  }
  Done(state, c);
}

// Copying the bytes the conversion writes, and the bytes it reads.
void BM_FloorDst(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  TimeCopy(state, ws.dst.data(), ws.scratch.data(), c.DstBytes(), c.pixels);
}

void BM_FloorSrc(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  // Copies out of src, never into it: the case's other rows still need the pixels our result was
  // made from.
  TimeCopy(state, ws.scratch.data(), ws.src.data(), c.SrcBytes(), c.pixels);
}

void BM_Peer(benchmark::State& state, const ConvertCase& c, ConvertRun run) {
  run(state, c);
}

}  // namespace

void RegisterConvertRows(bool ours_only) {
  for (const ConvertCase& c : ConvertCases()) {
    Configure(benchmark::RegisterBenchmark((c.name + "/ours").c_str(), BM_Ours, c));
    if (ours_only) continue;
    Configure(benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(), BM_FloorDst, c));
    Configure(benchmark::RegisterBenchmark((c.name + "/memcpy_src").c_str(), BM_FloorSrc, c));
    Configure(benchmark::RegisterBenchmark((c.name + "/loop").c_str(), BM_Loop, c));
    for (const ConvertPeer& p : Peers()) {
      // A null accepts means the peer takes every case.
      if (p.accepts && !p.accepts(c)) continue;
      Configure(benchmark::RegisterBenchmark((c.name + "/" + p.who).c_str(), BM_Peer, c, p.run));
    }
  }
}

}  // namespace z32bench

// Resample over the exported API, the floor of copying its destination bytes, and the rows of
// every case in one place.
#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {

size_t ScaleCase::SrcBytes() const {
  return RowBytes(code, src_width) * static_cast<size_t>(src_height);
}

size_t ScaleCase::DstBytes() const {
  return RowBytes(code, dst_width) * static_cast<size_t>(dst_height);
}

size_t ScaleCase::DstPixels() const {
  return static_cast<size_t>(dst_width) * static_cast<size_t>(dst_height);
}

const std::vector<ScaleCase>& ScaleCases() {
  static const std::vector<ScaleCase> cases = [] {
    struct Sizes {
      int sw, sh, dw, dh;
    };
    // Full HD enlarged to 1440p and shrunk to 720p, and VGA enlarged three times.
    const Sizes sizes[] = {
        {1920, 1080, 2560, 1440}, {1920, 1080, 1280, 720}, {640, 480, 1920, 1440}};
    struct Kind {
      const char* family;
      int method;
      int code;
    };
    // Code 8 always samples the nearest pixel; code 9 is the byte-per-pixel bilinear case.
    const Kind kinds[] = {
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_GRAY},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB32},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_555},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_INDEX},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_555},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB24},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB32},
    };
    std::vector<ScaleCase> all;
    for (const Kind& k : kinds) {
      for (const Sizes& s : sizes) {
        all.push_back(ScaleCase{k.family, k.method, k.code, s.sw, s.sh, s.dw, s.dh});
      }
    }
    // An A4 page scanned at 300 dpi, brought down to 150 dpi.
    all.push_back(ScaleCase{"mono", Z32_METHOD_NEAREST, Z32_DEPTH_MONO, 2480, 3508, 1240, 1754});
    return all;
  }();
  return cases;
}

std::string ScaleCaseName(const ScaleCase& c) {
  return std::string(c.family) + "/" + std::to_string(c.code) + "/" +
         SizeName(c.src_width, c.src_height, c.dst_width, c.dst_height);
}

Workspace& ScaleWorkspace(const ScaleCase& c) {
  return SharedWorkspace(ScaleCaseName(c), c.SrcBytes(), c.DstBytes(), [&c](Workspace& ws) {
    FillPicture(c.code, c.src_width, c.src_height, ws.src.data());
    ws.ours.assign(c.DstBytes(), 0);
    return Resample(c.code, ws.src.data(), c.src_width, c.src_height, ws.ours.data(), c.dst_width,
                    c.dst_height, c.method) == 1;
  });
}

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
  if (memcmp(ws.dst.data(), ws.ours.data(), c.DstBytes()) != 0) {
    state.SkipWithError("Resample gave another result on a repeated call");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

// The least any scaler must do: write every destination byte once.
void BM_ResampleFloor(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  TimeCopy(state, ws.dst.data(), ws.scratch.data(), c.DstBytes(), c.DstPixels());
}

void BM_Peer(benchmark::State& state, ScaleCase c, ScaleRun run) {
  run(state, c);
}

}  // namespace

bool AddScalePeer(const std::string& who, ScaleRun run, ScaleAccepts accepts) {
  Peers().push_back(ScalePeer{who, run, accepts});
  return true;
}

void RegisterScaleRows(bool ours_only) {
  for (const ScaleCase& c : ScaleCases()) {
    const std::string name = ScaleCaseName(c);
    Configure(benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_ResampleOurs, c));
    if (ours_only) continue;
    Configure(benchmark::RegisterBenchmark((name + "/memcpy").c_str(), BM_ResampleFloor, c));
    for (const ScalePeer& p : Peers()) {
      if (p.accepts && !p.accepts(c)) continue;
      Configure(benchmark::RegisterBenchmark((name + "/" + p.who).c_str(), BM_Peer, c, p.run));
    }
  }
}

}  // namespace z32bench

// Resample over the exported API, and the floor of copying its destination bytes.
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>
#include <tuple>

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {

size_t ScaleCase::SrcBytes() const {
  return static_cast<size_t>(src_width) * static_cast<size_t>(src_height) * BytesPerPixel(code);
}

size_t ScaleCase::DstBytes() const {
  return DstPixels() * BytesPerPixel(code);
}

size_t ScaleCase::DstPixels() const {
  return static_cast<size_t>(dst_width) * static_cast<size_t>(dst_height);
}

const std::vector<ScaleCase>& ScaleCases() {
  static const std::vector<ScaleCase> cases = [] {
    struct Sizes {
      int sw, sh, dw, dh;
    };
    const Sizes sizes[] = {{640, 480, 1024, 768}, {640, 480, 320, 240}, {1920, 1080, 1280, 720}};
    struct Kind {
      const char* name;
      int method;
      int code;
    };
    // Code 8 always samples the nearest pixel; code 9 is the byte-per-pixel bilinear case.
    const Kind kinds[] = {
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_INDEX},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_GRAY},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_555},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_555},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB24},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24},
        {"nearest", Z32_METHOD_NEAREST, Z32_DEPTH_RGB32},
        {"bilinear", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB32},
    };
    std::vector<ScaleCase> all;
    for (const Kind& k : kinds) {
      for (const Sizes& s : sizes) {
        all.push_back(ScaleCase{k.name, k.method, k.code, s.sw, s.sh, s.dw, s.dh});
      }
    }
    return all;
  }();
  return cases;
}

std::string ScaleCaseName(const ScaleCase& c) {
  return std::string("scale/") + c.method_name + "/" + std::to_string(c.code) + "/" +
         SizeName(c.src_width, c.src_height, c.dst_width, c.dst_height);
}

const ScaleReference& ReferenceFor(const ScaleCase& c) {
  static std::map<std::tuple<int, int, int, int, int, int>, ScaleReference> made;
  const auto key =
      std::make_tuple(c.method, c.code, c.src_width, c.src_height, c.dst_width, c.dst_height);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  ScaleReference ref;
  ref.src.resize(c.SrcBytes());
  ref.ours.resize(c.DstBytes());
  FillPicture(c.code, c.src_width, c.src_height, ref.src.data());
  ref.ok = Resample(c.code, ref.src.data(), c.src_width, c.src_height, ref.ours.data(), c.dst_width,
                    c.dst_height, c.method) == 1;
  return made.emplace(key, std::move(ref)).first->second;
}

bool CheckPeerResult(benchmark::State& state, const ScaleCase& c, const uint8_t* peer_dst) {
  const ScaleReference& ref = ReferenceFor(c);
  if (!ref.ok) {
    state.SkipWithError("Resample failed on the reference picture");
    return false;
  }
  const Difference d = Compare(c.code, ref.ours.data(), peer_dst, c.DstPixels());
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

void BM_ResampleOurs(benchmark::State& state, ScaleCase c) {
  const ScaleReference& ref = ReferenceFor(c);
  if (!ref.ok) {
    state.SkipWithError("Resample failed");
    return;
  }
  Buffer src(c.SrcBytes());
  Buffer dst(c.DstBytes());
  memcpy(src.data(), ref.src.data(), c.SrcBytes());
  for (auto _ : state) {
    if (Resample(c.code, src.data(), c.src_width, c.src_height, dst.data(), c.dst_width,
                 c.dst_height, c.method) != 1) {
      state.SkipWithError("Resample failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  if (memcmp(dst.data(), ref.ours.data(), c.DstBytes()) != 0) {
    state.SkipWithError("Resample gave another result on a repeated call");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

// The least any scaler must do: write every destination byte once.
void BM_ResampleFloor(benchmark::State& state, ScaleCase c) {
  Buffer from(c.DstBytes());
  Buffer dst(c.DstBytes());
  FillRandom(from.data(), from.size(), 7);
  for (auto _ : state) {
    memcpy(dst.data(), from.data(), c.DstBytes());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

const bool registered = [] {
  for (const ScaleCase& c : ScaleCases()) {
    const std::string name = ScaleCaseName(c);
    Configure(benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_ResampleOurs, c));
    Configure(benchmark::RegisterBenchmark((name + "/memcpy").c_str(), BM_ResampleFloor, c));
  }
  return true;
}();

}  // namespace
}  // namespace z32bench

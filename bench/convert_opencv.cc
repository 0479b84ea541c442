// The same conversions through OpenCV's cvtColor on one thread.
#include <benchmark/benchmark.h>
#include <string.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "convert_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// OpenCV names 24-bit pixels by the channel in byte 0 and 16-bit ones by the channel in the
// bottom field, so our byte-0-to-top-field pairing is its RGB beside BGR555 and BGR565.
// 5-6-5 to 5-5-5 has no code of its own and goes through 24-bit pixels.
struct Codes {
  int first;
  int second;  // -1 when one step does it
};

Codes CodesFor(const ConvertCase& c) {
  const std::string name = c.conversion;
  if (name == "888to555") return {cv::COLOR_RGB2BGR555, -1};
  if (name == "555to888") return {cv::COLOR_BGR5552RGB, -1};
  if (name == "888to565") return {cv::COLOR_RGB2BGR565, -1};
  if (name == "565to888") return {cv::COLOR_BGR5652RGB, -1};
  return {cv::COLOR_BGR5652RGB, cv::COLOR_RGB2BGR555};
}

int TypeFor(int layout) {
  return layout == Z32_DEPTH_RGB24 ? CV_8UC3 : CV_8UC2;
}

void BM_OpenCvConvert(benchmark::State& state, const ConvertCase& c) {
  cv::setNumThreads(1);
  Workspace& ws = ConvertWorkspace(c);
  const Codes codes = CodesFor(c);
  try {
    // One step converts the whole run as one row; two steps go through a first-level-cache
    // sized row of 24-bit pixels at a time.
    cv::Mat src(1, static_cast<int>(c.pixels), TypeFor(c.src_layout), ws.src.data());
    cv::Mat dst(1, static_cast<int>(c.pixels), TypeFor(c.dst_layout), ws.dst.data());
    cv::Mat middle(1, static_cast<int>(kChainPixels), CV_8UC3);
    const size_t src_bpp = BytesPerPixel(c.src_layout);
    const size_t dst_bpp = BytesPerPixel(c.dst_layout);
    auto convert = [&] {
      if (codes.second < 0) {
        cv::cvtColor(src, dst, codes.first);
        return;
      }
      for (size_t at = 0; at < c.pixels; at += kChainPixels) {
        const int n = static_cast<int>(std::min(kChainPixels, c.pixels - at));
        cv::Mat from(1, n, TypeFor(c.src_layout), ws.src.data() + at * src_bpp);
        cv::Mat to(1, n, TypeFor(c.dst_layout), ws.dst.data() + at * dst_bpp);
        cv::Mat step = middle.colRange(0, n);
        cv::cvtColor(from, step, codes.first);
        cv::cvtColor(step, to, codes.second);
      }
    };
    convert();
    if (dst.data != ws.dst.data()) {
      state.SkipWithError("OpenCV put its result elsewhere");
      return;
    }
    if (!CheckConverted(state, c, ws.dst.data())) return;
    for (auto _ : state) {
      convert();
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pixels));
  } catch (const cv::Exception& e) {
    state.SkipWithError(e.what());
  }
}

const bool registered = AddConvertPeer("opencv", BM_OpenCvConvert);

}  // namespace
}  // namespace z32bench

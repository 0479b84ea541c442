// The same conversions through libswscale's unscaled path, a whole picture per call.
#include <benchmark/benchmark.h>
#include <string.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench_support.h"
#include "convert_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

AVPixelFormat FormatFor(int layout) {
  switch (layout) {
    case Z32_DEPTH_RGB24:
      return AV_PIX_FMT_RGB24;
    case Z32_DEPTH_555:
      return AV_PIX_FMT_RGB555LE;
    case kLayout565:
      return AV_PIX_FMT_RGB565LE;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// Widening differs from ours in the low bits it fills in (at most 7 levels); narrowing may
// round where we truncate (one field step, 8 levels). More means another layout or order.
constexpr int kLargestChannelDifference = 8;

void BM_SwscaleConvert(benchmark::State& state, ConvertCase c) {
  std::vector<uint8_t> src_ref;
  std::vector<uint8_t> ours;
  if (!MakeRowJobReference(c.job, &src_ref, &ours)) {
    state.SkipWithError("our conversion failed");
    return;
  }
  SwsContext* ctx =
      sws_getContext(c.width, c.job.rows, FormatFor(c.src_layout), c.width, c.job.rows,
                     FormatFor(c.dst_layout), SWS_POINT, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext refused the conversion");
    return;
  }
  Buffer src(src_ref.size());
  Buffer dst(ours.size());
  memcpy(src.data(), src_ref.data(), src_ref.size());
  const uint8_t* const src_planes[4] = {src.data(), nullptr, nullptr, nullptr};
  uint8_t* const dst_planes[4] = {dst.data(), nullptr, nullptr, nullptr};
  const int src_strides[4] = {static_cast<int>(c.job.src_row_bytes), 0, 0, 0};
  const int dst_strides[4] = {static_cast<int>(c.job.dst_row_bytes), 0, 0, 0};

  const size_t pixels = static_cast<size_t>(c.width) * c.job.rows;
  if (sws_scale(ctx, src_planes, src_strides, 0, c.job.rows, dst_planes, dst_strides) !=
      c.job.rows) {
    state.SkipWithError("sws_scale wrote fewer rows than asked");
  } else if (const Difference d = Compare(c.dst_layout, ours.data(), dst.data(), pixels);
             d.max > kLargestChannelDifference) {
    const std::string why = "result differs from ours by up to " + std::to_string(d.max) +
                            " levels: not the same conversion";
    state.SkipWithError(why.c_str());
  } else {
    state.counters["max_diff"] = d.max;
    for (auto _ : state) {
      sws_scale(ctx, src_planes, src_strides, 0, c.job.rows, dst_planes, dst_strides);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ours.size()));
  }
  sws_freeContext(ctx);
}

const bool registered = [] {
  // Only errors: notes on formats without full chroma interpolation would bury the figures.
  av_log_set_level(AV_LOG_ERROR);
  for (const ConvertCase& c : ConvertCases()) {
    Configure(
        benchmark::RegisterBenchmark((c.job.name + "/swscale").c_str(), BM_SwscaleConvert, c));
  }
  return true;
}();

}  // namespace
}  // namespace z32bench

// The same conversions through libswscale's unscaled path, a whole case per call.
#include <benchmark/benchmark.h>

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

// Byte 0 of our 24-bit pixels pairs with the top field of the 16-bit word, which swscale calls
// RGB24 beside RGB555 and RGB565.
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

void BM_SwscaleConvert(benchmark::State& state, const ConvertCase& c) {
  Workspace& ws = ConvertWorkspace(c);
  // The run as a picture of rows of at most 2048 pixels, which swscale takes in one call.
  const int width = static_cast<int>(c.pixels < kChainPixels ? c.pixels : kChainPixels);
  const int rows = static_cast<int>(c.pixels / static_cast<size_t>(width));
  SwsContext* ctx = sws_getContext(width, rows, FormatFor(c.src_layout), width, rows,
                                   FormatFor(c.dst_layout), SWS_POINT, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext refused the conversion");
    return;
  }
  const uint8_t* const src_planes[4] = {ws.src.data(), nullptr, nullptr, nullptr};
  uint8_t* const dst_planes[4] = {ws.dst.data(), nullptr, nullptr, nullptr};
  const int src_strides[4] = {width * static_cast<int>(BytesPerPixel(c.src_layout)), 0, 0, 0};
  const int dst_strides[4] = {width * static_cast<int>(BytesPerPixel(c.dst_layout)), 0, 0, 0};
  if (sws_scale(ctx, src_planes, src_strides, 0, rows, dst_planes, dst_strides) != rows) {
    state.SkipWithError("sws_scale wrote fewer rows than asked");
  } else if (CheckConverted(state, c, ws.dst.data())) {
    for (auto _ : state) {
      sws_scale(ctx, src_planes, src_strides, 0, rows, dst_planes, dst_strides);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.pixels));
  }
  sws_freeContext(ctx);
}

const bool registered = [] {
  av_log_set_level(AV_LOG_ERROR);
  return AddConvertPeer("swscale", BM_SwscaleConvert);
}();

}  // namespace
}  // namespace z32bench

// The same scaling cases through libswscale, single-threaded, point and bilinear sampling.
#include <benchmark/benchmark.h>
#include <string.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// The swscale layout with the same bytes as the code's pixels; the fourth byte of 32-bit pixels
// is padding to both. Packed 1-bit rows are its MONOBLACK: first pixel in the top bit, 1 white.
AVPixelFormat FormatFor(int code) {
  switch (code) {
    case Z32_DEPTH_MONO:
      return AV_PIX_FMT_MONOBLACK;
    case Z32_DEPTH_INDEX:
    case Z32_DEPTH_GRAY:
      return AV_PIX_FMT_GRAY8;
    case Z32_DEPTH_555:
      return AV_PIX_FMT_RGB555LE;
    case Z32_DEPTH_RGB24:
      return AV_PIX_FMT_RGB24;
    case Z32_DEPTH_RGB32:
      return AV_PIX_FMT_RGB0;
    default:
      return AV_PIX_FMT_NONE;
  }
}

void BM_Swscale(benchmark::State& state, const ScaleCase& c) {
  Workspace& ws = ScaleWorkspace(c);
  const AVPixelFormat format = FormatFor(c.code);
  const int flags = c.method == Z32_METHOD_NEAREST ? SWS_POINT : SWS_BILINEAR;
  SwsContext* ctx = sws_getContext(c.src_width, c.src_height, format, c.dst_width, c.dst_height,
                                   format, flags, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext refused the case");
    return;
  }
  const uint8_t* const src_planes[4] = {ws.src.data(), nullptr, nullptr, nullptr};
  uint8_t* const dst_planes[4] = {ws.dst.data(), nullptr, nullptr, nullptr};
  const int src_strides[4] = {static_cast<int>(RowBytes(c.code, c.src_width)), 0, 0, 0};
  const int dst_strides[4] = {static_cast<int>(RowBytes(c.code, c.dst_width)), 0, 0, 0};

  // One untimed call: it must write every destination row and come close to our result.
  if (sws_scale(ctx, src_planes, src_strides, 0, c.src_height, dst_planes, dst_strides) !=
      c.dst_height) {
    state.SkipWithError("sws_scale wrote fewer rows than asked");
  } else if (CheckPeerResult(state, c, ws.dst.data())) {
    for (auto _ : state) {
      sws_scale(ctx, src_planes, src_strides, 0, c.src_height, dst_planes, dst_strides);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
  }
  sws_freeContext(ctx);
}

const bool registered = [] {
  // Only errors: notes on formats without full chroma interpolation would bury the figures.
  av_log_set_level(AV_LOG_ERROR);
  return AddScalePeer("swscale", BM_Swscale);
}();

}  // namespace
}  // namespace z32bench

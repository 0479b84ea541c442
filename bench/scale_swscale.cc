// The same scaling cases through libswscale, single-threaded, point and bilinear sampling.
#include <benchmark/benchmark.h>
#include <string.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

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

ScaleCall Open(const ScaleCase& c, std::string* error, double* mean_diff) {
  Workspace& ws = ScaleWorkspace(c);
  const AVPixelFormat format = FormatFor(c.code);
  const int flags = c.method == Z32_METHOD_NEAREST ? SWS_POINT : SWS_BILINEAR;
  std::shared_ptr<SwsContext> ctx(
      sws_getContext(c.src_width, c.src_height, format, c.dst_width, c.dst_height, format, flags,
                     nullptr, nullptr, nullptr),
      sws_freeContext);
  if (!ctx) {
    *error = "sws_getContext refused the case";
    return nullptr;
  }
  const int src_stride = static_cast<int>(RowBytes(c.code, c.src_width));
  const int dst_stride = static_cast<int>(RowBytes(c.code, c.dst_width));
  uint8_t* const src = ws.src.data();
  uint8_t* const dst = ws.dst.data();
  const ScaleCall scale = [ctx, src, dst, src_stride, dst_stride, c] {
    const uint8_t* const src_planes[4] = {src, nullptr, nullptr, nullptr};
    uint8_t* const dst_planes[4] = {dst, nullptr, nullptr, nullptr};
    const int src_strides[4] = {src_stride, 0, 0, 0};
    const int dst_strides[4] = {dst_stride, 0, 0, 0};
    return sws_scale(ctx.get(), src_planes, src_strides, 0, c.src_height, dst_planes,
                     dst_strides) == c.dst_height;
  };
  // One untimed call: it must write every destination row and come close to our result.
  if (!scale()) {
    *error = "sws_scale wrote fewer rows than asked";
    return nullptr;
  }
  if (!CheckPeerBytes(c, dst, error, mean_diff)) return nullptr;
  return scale;
}

const bool registered = [] {
  // Only errors: notes on formats without full chroma interpolation would bury the figures.
  av_log_set_level(AV_LOG_ERROR);
  return AddScalePeer("swscale", Open);
}();

}  // namespace
}  // namespace z32bench

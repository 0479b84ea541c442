// The same scaling cases through libyuv: ScalePlane for bytes, RGBScale for 24-bit and
// ARGBScale for 32-bit pixels, point sampling (kFilterNone) or kFilterBilinear.
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

bool Accepts(const ScaleCase& c) {
  return c.code != Z32_DEPTH_MONO;
}

ScaleCall Open(const ScaleCase& c, std::string* error, double* mean_diff) {
  Workspace& ws = ScaleWorkspace(c);
  const libyuv::FilterMode filter =
      c.method == Z32_METHOD_NEAREST ? libyuv::kFilterNone : libyuv::kFilterBilinear;
  const int sw = c.src_width;
  const int sh = c.src_height;
  const int dw = c.dst_width;
  const int dh = c.dst_height;
  uint8_t* const src = ws.src.data();
  uint8_t* const dst = ws.dst.data();
  // Interpolated 5-5-5 has no scaler of its own: widen to ARGB (bit 15 is alpha, clear in our
  // pictures, so it stays clear), scale, narrow back, through pictures made once.
  const bool staged = c.code == Z32_DEPTH_555 && c.method != Z32_METHOD_NEAREST;
  auto src_argb = std::make_shared<Buffer>(staged ? static_cast<size_t>(sw) * sh * 4 : 0);
  auto dst_argb = std::make_shared<Buffer>(staged ? static_cast<size_t>(dw) * dh * 4 : 0);
  ScaleCall scale = [=]() -> bool {
    switch (c.code) {
      case Z32_DEPTH_INDEX:
      case Z32_DEPTH_GRAY:
        libyuv::ScalePlane(src, sw, sw, sh, dst, dw, dw, dh, filter);
        return true;
      case Z32_DEPTH_555:
        if (!staged) {
          // One 16-bit sample per pixel; strides count samples.
          libyuv::ScalePlane_16(reinterpret_cast<const uint16_t*>(src), sw, sw, sh,
                                reinterpret_cast<uint16_t*>(dst), dw, dw, dh, filter);
          return true;
        }
        return libyuv::ARGB1555ToARGB(src, sw * 2, src_argb->data(), sw * 4, sw, sh) == 0 &&
               libyuv::ARGBScale(src_argb->data(), sw * 4, sw, sh, dst_argb->data(), dw * 4, dw, dh,
                                 filter) == 0 &&
               libyuv::ARGBToARGB1555(dst_argb->data(), dw * 4, dst, dw * 2, dw, dh) == 0;
      case Z32_DEPTH_RGB24:
        return libyuv::RGBScale(src, sw * 3, sw, sh, dst, dw * 3, dw, dh, filter) == 0;
      case Z32_DEPTH_RGB32:
        return libyuv::ARGBScale(src, sw * 4, sw, sh, dst, dw * 4, dw, dh, filter) == 0;
      default:
        return false;
    }
  };
  if (!scale()) {
    *error = "libyuv refused the case";
    return nullptr;
  }
  if (!CheckPeerBytes(c, dst, error, mean_diff)) return nullptr;
  return scale;
}

const bool registered = AddScalePeer("libyuv", Open, Accepts);

}  // namespace
}  // namespace z32bench

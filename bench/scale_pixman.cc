// The same scaling cases through pixman: a scale transform, nearest or bilinear filter, edge
// pixels repeated, composited with the source operator.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <string.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "scale_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// The pixman format with the same bytes as the code's pixels. Channel names differ from ours
// but the bytes keep their places, which is all a comparison of bytes needs.
pixman_format_code_t FormatFor(int code) {
  switch (code) {
    case Z32_DEPTH_INDEX:
    case Z32_DEPTH_GRAY:
      return PIXMAN_a8;
    case Z32_DEPTH_555:
      return PIXMAN_x1r5g5b5;
    case Z32_DEPTH_RGB24:
      return PIXMAN_r8g8b8;
    case Z32_DEPTH_RGB32:
      return PIXMAN_x8r8g8b8;
    default:
      return static_cast<pixman_format_code_t>(0);
  }
}

// pixman rows start on 4-byte boundaries; ours are packed, so only such widths compare. Its
// 1-bit format counts pixels from the other end of each word, so packed rows are left out.
void Unref(pixman_image_t* image) {
  if (image) pixman_image_unref(image);
}

bool Accepts(const ScaleCase& c) {
  return c.code != Z32_DEPTH_MONO && RowBytes(c.code, c.src_width) % 4 == 0 &&
         RowBytes(c.code, c.dst_width) % 4 == 0;
}

ScaleCall Open(const ScaleCase& c, std::string* error, double* mean_diff) {
  Workspace& ws = ScaleWorkspace(c);
  const int src_stride = static_cast<int>(RowBytes(c.code, c.src_width));
  const int dst_stride = static_cast<int>(RowBytes(c.code, c.dst_width));
  std::shared_ptr<pixman_image_t> src_image(
      pixman_image_create_bits(FormatFor(c.code), c.src_width, c.src_height,
                               reinterpret_cast<uint32_t*>(ws.src.data()), src_stride),
      Unref);
  std::shared_ptr<pixman_image_t> dst_image(
      pixman_image_create_bits(FormatFor(c.code), c.dst_width, c.dst_height,
                               reinterpret_cast<uint32_t*>(ws.dst.data()), dst_stride),
      Unref);
  if (!src_image || !dst_image) {
    *error = "pixman_image_create_bits failed";
    return nullptr;
  }
  pixman_transform_t transform;
  pixman_transform_init_scale(
      &transform, pixman_double_to_fixed(static_cast<double>(c.src_width) / c.dst_width),
      pixman_double_to_fixed(static_cast<double>(c.src_height) / c.dst_height));
  pixman_image_set_transform(src_image.get(), &transform);
  pixman_image_set_filter(
      src_image.get(),
      c.method == Z32_METHOD_NEAREST ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src_image.get(), PIXMAN_REPEAT_PAD);
  const int width = c.dst_width;
  const int height = c.dst_height;
  const ScaleCall composite = [src_image, dst_image, width, height] {
    pixman_image_composite32(PIXMAN_OP_SRC, src_image.get(), nullptr, dst_image.get(), 0, 0, 0, 0,
                             0, 0, width, height);
    return true;
  };
  // One untimed call, checked against our result.
  composite();
  if (!CheckPeerBytes(c, ws.dst.data(), error, mean_diff)) return nullptr;
  return composite;
}

const bool registered = AddScalePeer("pixman", Open, Accepts);

}  // namespace
}  // namespace z32bench

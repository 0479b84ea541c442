// Pixel replication and decimation by whole factors.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "z32misc.h"

namespace z32 {
namespace {

// The two functions read the pixel-size code differently: for decimation codes 2 and 4 mean
// four and two bytes.
size_t EnlargePixelSize(int code) {
  return code == 1 ? 1 : code == 3 ? 3 : code == 4 ? 4 : 2;
}
size_t ReducePixelSize(int code) {
  return code == 1 ? 1 : code == 3 ? 3 : code == 2 ? 4 : 2;
}

// Copies one pixel into held, with bytes 2, 1, 0 when reversing (3-byte pixels only).
template <size_t kSize>
void HoldPixel(uint8_t* held, const uint8_t* src, bool reverse) {
  memcpy(held, src, kSize);
  if constexpr (kSize == 3) {
    if (reverse) {
      held[0] = src[2];
      held[2] = src[0];
    }
  }
}

// Calls row with the pixel size (1 to 4 bytes) as a compile-time constant.
template <typename Row>
void WithPixelSize(size_t size, Row row) {
  switch (size) {
    case 1:
      return row(std::integral_constant<size_t, 1>());
    case 2:
      return row(std::integral_constant<size_t, 2>());
    case 3:
      return row(std::integral_constant<size_t, 3>());
    default:
      return row(std::integral_constant<size_t, 4>());
  }
}

// Each source pixel is read once and written factor times from the held copy.
template <size_t kSize>
void EnlargeRow(uint8_t* dst, const uint8_t* src, size_t count, size_t factor, bool reverse) {
  for (size_t i = 0; i < count; ++i, src += kSize) {
    uint8_t held[kSize];
    HoldPixel<kSize>(held, src, reverse);
    for (size_t k = 0; k < factor; ++k, dst += kSize) memcpy(dst, held, kSize);
  }
}

// Writes kept pixels 0 to kept - 1, source pixel j * step each; nothing between is read.
template <size_t kSize>
void ReduceRow(uint8_t* dst, const uint8_t* src, size_t kept, size_t step, bool reverse) {
  size_t stride = step * kSize;
  for (size_t j = 0; j < kept; ++j, dst += kSize) {
    uint8_t held[kSize];
    HoldPixel<kSize>(held, src + j * stride, reverse);
    memcpy(dst, held, kSize);
  }
}

}  // namespace
}  // namespace z32

extern "C" void Z32_API zkMiscMemEnlarge(void* dst, const void* src, uint32_t count,
                                         uint32_t factor, int code, int reverse) {
  size_t size = z32::EnlargePixelSize(code);
  // A factor of 0 would write nothing of what was asked; a destination that cannot be addressed
  // cannot exist. Both are rejected like a null pointer.
  size_t pixels, bytes;
  if (!dst || !src || count == 0 || factor == 0 || !z32::MulSize(count, factor, &pixels) ||
      !z32::MulSize(pixels, size, &bytes)) {
    z32::Raise(z32::kMemEnlargeBadArgument);
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  bool flip = code == 3 && reverse != 0;
  // Only 3-byte pixels are ever reversed.
  z32::WithPixelSize(size, [&](auto pixel) {
    z32::EnlargeRow<decltype(pixel)::value>(out, in, count, factor, flip);
  });
}

extern "C" void Z32_API zkMiscMemReduce(void* dst, const void* src, uint32_t count, uint32_t step,
                                        int code, int reverse) {
  size_t size = z32::ReducePixelSize(code);
  // A step of 0 would divide by zero. The source span up to the last kept pixel must fit the
  // address space (it always does on a 64-bit build).
  size_t kept = step ? count / step : 0;
  size_t span = kept ? (kept - 1) * static_cast<size_t>(step) + 1 : 0;
  size_t bytes;
  if (!dst || !src || count == 0 || step == 0 || !z32::MulSize(span, size, &bytes)) {
    z32::Raise(z32::kMemReduceBadArgument);
    return;
  }
  // With fewer source pixels than the step no pixel is kept and nothing is written.
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  bool flip = code == 3 && reverse != 0;
  // Only 3-byte pixels are ever reversed.
  z32::WithPixelSize(
      size, [&](auto pixel) { z32::ReduceRow<decltype(pixel)::value>(out, in, kept, step, flip); });
}

// Byte sizes of pictures in Resample's bit-depth codes, for tests, the digest and benchmarks.
#ifndef Z32_TESTS_SUPPORT_IMAGE_SIZE_H_
#define Z32_TESTS_SUPPORT_IMAGE_SIZE_H_

#include <stddef.h>

#include "z32misc.h"

namespace z32test {

// Bytes of one row of width pixels: packed 1-bit rows take (width + 7) / 8, every other code
// code / 8 bytes a pixel (code 9, grey levels, one; codes of no name as Resample sizes them).
inline size_t RowBytes(int code, int width) {
  const size_t w = static_cast<size_t>(width);
  return code == Z32_DEPTH_MONO ? (w + 7) / 8 : w * static_cast<size_t>(code / 8);
}

// Bytes of a width x height picture, rows packed without padding.
inline size_t ImageSize(int code, int width, int height) {
  return RowBytes(code, width) * static_cast<size_t>(height);
}

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_IMAGE_SIZE_H_

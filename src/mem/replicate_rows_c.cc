// The C reference rows of pixel replication and decimation.
#include <string.h>

#include "mem/replicate_rows.h"

namespace z32 {
namespace {

// Copies one pixel into held, with bytes 2, 1, 0 when reversing (3-byte pixels only).
template <size_t kSize, bool kReverse>
void HoldPixel(uint8_t* held, const uint8_t* src) {
  memcpy(held, src, kSize);
  if constexpr (kReverse) {
    // The copy above has already put byte 1 in its place, so only the outer bytes are swapped: 10
    // 20 30 becomes 30 20 10.
    held[0] = src[2];
    held[2] = src[0];
  }
}

// Each source pixel is read once and written factor times from the held copy.
template <size_t kSize, bool kReverse = false>
void EnlargePixels(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  for (size_t i = 0; i < count; ++i, src += kSize) {
    uint8_t held[kSize];
    HoldPixel<kSize, kReverse>(held, src);
    // The inner loop alone moves dst, so it ends each source pixel factor * kSize bytes further
    // on, where the next pixel's copies begin.
    for (size_t k = 0; k < factor; ++k, dst += kSize) memcpy(dst, held, kSize);
  }
}

// Takes the count of pixels to write, not of source pixels. Each source position is computed from
// j, so no pointer is moved past the last kept pixel, where the source may end.
template <size_t kSize, bool kReverse = false>
void ReducePixels(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  // In bytes: 3-byte pixels with a step of 4 give 12, so three kept pixels start at bytes 0, 12
  // and 24, and byte 26 is the last one read.
  const size_t stride = step * kSize;
  for (size_t j = 0; j < kept; ++j, dst += kSize) {
    uint8_t held[kSize];
    HoldPixel<kSize, kReverse>(held, src + j * stride);
    memcpy(dst, held, kSize);
  }
}

}  // namespace

// The vector rows end in these rows too, passing the pixels they left over, which may be none.
void Enlarge1Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  EnlargePixels<1>(src, dst, count, factor);
}
void Enlarge2Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  EnlargePixels<2>(src, dst, count, factor);
}
void Enlarge3Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  EnlargePixels<3>(src, dst, count, factor);
}
void Enlarge3ReverseRow_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  EnlargePixels<3, true>(src, dst, count, factor);
}
void Enlarge4Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  EnlargePixels<4>(src, dst, count, factor);
}
void Reduce1Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  ReducePixels<1>(src, dst, kept, step);
}
void Reduce2Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  ReducePixels<2>(src, dst, kept, step);
}
void Reduce3Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  ReducePixels<3>(src, dst, kept, step);
}
void Reduce3ReverseRow_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  ReducePixels<3, true>(src, dst, kept, step);
}
void Reduce4Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  ReducePixels<4>(src, dst, kept, step);
}

}  // namespace z32

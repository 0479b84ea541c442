// The C row kernels of scaling; they define the results that any faster row must match.
#include <string.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// The pixel size is a constant in the fixed-size rows (kBpp > 0), so that each copy is a few
// moves rather than a call; kBpp 0 takes it from bpp.
template <size_t kBpp>
void NearestPixels(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count) {
  const size_t size = kBpp ? kBpp : bpp;
  for (size_t x = 0; x < count; ++x, dst += size) {
    const size_t sx = static_cast<size_t>(col_index[x]) + (col_fraction[x] >= kHalfPixel ? 1 : 0);
    memcpy(dst, src_row + sx * size, size);
  }
}

// One destination byte from the terms of its channel. Differences are halved and quartered to
// fit a signed byte (rounding toward minus infinity); the shifts by 15, 15 and 14 make up for
// that. The raw value can leave 0 to 255 and is clamped.
inline uint8_t BilinearByte(int32_t ak, int32_t bk, int32_t ck, int32_t dk, int32_t fx, int32_t fy,
                            int32_t fxy) {
  const int32_t horizontal = (bk - ak) >> 1;
  const int32_t vertical = (ck - ak) >> 1;
  const int32_t cross = (ak - bk - ck + dk) >> 2;
  const int32_t value =
      ((cross * fxy) >> 14) + ((horizontal * fx) >> 15) + ((vertical * fy) >> 15) + ak;
  return static_cast<uint8_t>(value >= 255 ? 255 : value <= 0 ? 0 : value);
}

template <size_t kBpp>
void BilinearPixels(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count) {
  const size_t size = kBpp ? kBpp : bpp;
  const uint32_t ufy = static_cast<uint32_t>(fy);
  for (size_t x = 0; x < count; ++x) {
    const int32_t fx = col_fraction[x];
    // Corner weight: the upper 16 bits of the unsigned product of the two fractions.
    const int32_t fxy = static_cast<int32_t>((ufy * static_cast<uint32_t>(fx)) >> 16);
    const uint8_t* a = row_a + static_cast<size_t>(col_index[x]) * size;
    const uint8_t* c = row_c + static_cast<size_t>(col_index[x]) * size;
    for (size_t k = 0; k < size; ++k) {
      *dst++ = BilinearByte(a[k], a[size + k], c[k], c[size + k], fx, fy, fxy);
    }
  }
}

}  // namespace

void Nearest1Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count) {
  NearestPixels<1>(src_row, bpp, col_index, col_fraction, dst, count);
}
void Nearest2Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count) {
  NearestPixels<2>(src_row, bpp, col_index, col_fraction, dst, count);
}
void Nearest3Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count) {
  NearestPixels<3>(src_row, bpp, col_index, col_fraction, dst, count);
}
void Nearest4Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count) {
  NearestPixels<4>(src_row, bpp, col_index, col_fraction, dst, count);
}
void NearestRow_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                  const int32_t* col_fraction, uint8_t* dst, size_t count) {
  NearestPixels<0>(src_row, bpp, col_index, col_fraction, dst, count);
}

void Bilinear1Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count) {
  BilinearPixels<1>(row_a, row_c, bpp, fy, col_index, col_fraction, dst, count);
}
void Bilinear2Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count) {
  BilinearPixels<2>(row_a, row_c, bpp, fy, col_index, col_fraction, dst, count);
}
void Bilinear3Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count) {
  BilinearPixels<3>(row_a, row_c, bpp, fy, col_index, col_fraction, dst, count);
}
void Bilinear4Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count) {
  BilinearPixels<4>(row_a, row_c, bpp, fy, col_index, col_fraction, dst, count);
}
void BilinearRow_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                   const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                   size_t count) {
  BilinearPixels<0>(row_a, row_c, bpp, fy, col_index, col_fraction, dst, count);
}

void MonoRow_C(const uint8_t* src_row, const int32_t* col_index, const int32_t* col_fraction,
               uint8_t* line, size_t count) {
  for (size_t x = 0; x < count; ++x) {
    const size_t sx = static_cast<size_t>(col_index[x]) + (col_fraction[x] >= kHalfPixel ? 1 : 0);
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (sx & 7));
    line[x] = (src_row[sx >> 3] & mask) ? 0xFF : 0x00;
  }
}

namespace {

// The source byte that mask byte m of a chunk picks from its window.
uint8_t PickedByte(const uint8_t* src_row, int32_t window, uint8_t m) {
  return src_row[static_cast<size_t>(window) + (m & 0x80u ? 16u : 0u) + (m & 15u)];
}

// Where chunk c of a row of bytes bytes starts: the last one of an uneven row ends at its end.
size_t ChunkStart(size_t c, size_t bytes) {
  return 16 * c + 16 <= bytes ? 16 * c : bytes - 16;
}

}  // namespace

void NearestShuffleRow_C(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* dst, size_t bytes) {
  if (bytes < 16) return;
  const size_t chunks = (bytes + 15) / 16;
  for (size_t c = 0; c < chunks; ++c) {
    uint8_t* out = dst + ChunkStart(c, bytes);
    for (size_t k = 0; k < 16; ++k) out[k] = PickedByte(src_row, windows[c], masks[16 * c + k]);
  }
}

void NearestWideRow_C(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst) {
  for (size_t c = 0; c < plan.chunks; ++c) {
    uint8_t* out = dst + plan.starts[c];
    const uint8_t* window = src_row + plan.windows[c];
    const uint8_t* index = plan.index + plan.chunk * c;
    for (size_t k = 0; k < plan.chunk; ++k) out[k] = window[index[k] & 127u];
  }
}

void MonoShuffleRow_C(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                      uint8_t* line, size_t count) {
  if (count < 16) return;
  const size_t chunks = (count + 15) / 16;
  for (size_t c = 0; c < chunks; ++c) {
    uint8_t* out = line + ChunkStart(c, count);
    for (size_t k = 0; k < 16; ++k) {
      const uint8_t m = masks[16 * c + k];
      const uint8_t bit = static_cast<uint8_t>(0x80u >> ((m >> 4) & 7u));
      out[k] = (PickedByte(src_row, windows[c], m) & bit) ? 0xFF : 0x00;
    }
  }
}

namespace {

template <size_t kBpp>
void GatherPixels(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst, size_t count) {
  for (size_t x = 0; x < count; ++x, dst += kBpp) {
    memcpy(dst, src_row + static_cast<size_t>(offsets[x]), kBpp);
  }
}

}  // namespace

void NearestGather3Row_C(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                         size_t count) {
  GatherPixels<3>(src_row, offsets, dst, count);
}
void NearestGather4Row_C(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                         size_t count) {
  GatherPixels<4>(src_row, offsets, dst, count);
}

void RepeatRow_C(const uint8_t* above, uint8_t* row, size_t bytes) {
  if (bytes) memcpy(row, above, bytes);
}

void NearestEdgeRow_C(const uint8_t* last_pixel, size_t bpp, uint8_t* dst, size_t count) {
  for (size_t x = 0; x < count; ++x, dst += bpp) memcpy(dst, last_pixel, bpp);
}

void BilinearEdgeRow_C(const uint8_t* a, const uint8_t* c, size_t bpp, int32_t fy, uint8_t* dst,
                       size_t count) {
  // The block repeats the last column, so b = a and d = c: the pixel is the same for every
  // column here, whatever its fraction.
  if (count == 0) return;
  for (size_t k = 0; k < bpp; ++k) dst[k] = BilinearByte(a[k], a[k], c[k], c[k], 0, fy, 0);
  for (size_t x = 1; x < count; ++x) memcpy(dst + x * bpp, dst, bpp);
}

}  // namespace z32

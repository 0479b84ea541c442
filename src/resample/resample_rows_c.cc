// The C row kernels of scaling; they define the results that any faster row must match.
#include <string.h>

#include "resample/resample_rows.h"

namespace z32 {

namespace {

// The pixel size is a constant here, so that each copy is a few moves rather than a call.
template <size_t kBpp>
void NearestPixels(const uint8_t* src_row, int src_width, const int32_t* colIndex,
                   const int32_t* colFraction, int count, uint8_t* out) {
  for (int x = 0; x < count; ++x, out += kBpp) {
    const int sx = NearestPick(colIndex[x], colFraction[x], src_width);
    memcpy(out, src_row + static_cast<size_t>(sx) * kBpp, kBpp);
  }
}

}  // namespace

void NearestRow_C(const SourceImage& src, const uint8_t* src_row, const int32_t* colIndex,
                  const int32_t* colFraction, int count, uint8_t* out) {
  switch (src.bpp) {
    case 1:
      return NearestPixels<1>(src_row, src.width, colIndex, colFraction, count, out);
    case 2:
      return NearestPixels<2>(src_row, src.width, colIndex, colFraction, count, out);
    case 3:
      return NearestPixels<3>(src_row, src.width, colIndex, colFraction, count, out);
    case 4:
      return NearestPixels<4>(src_row, src.width, colIndex, colFraction, count, out);
  }
  for (int x = 0; x < count; ++x, out += src.bpp) {
    const int sx = NearestPick(colIndex[x], colFraction[x], src.width);
    memcpy(out, src_row + static_cast<size_t>(sx) * src.bpp, src.bpp);
  }
}

void BilinearRow_C(const SourceImage& src, int sy, int32_t fy, const int32_t* colIndex,
                   const int32_t* colFraction, int count, uint8_t* out) {
  // A block reaching past the last row repeats that row, so the vertical and cross terms
  // vanish there.
  const int sy_below = sy < src.height - 1 ? sy + 1 : sy;
  const uint8_t* row_a = src.pixels + static_cast<size_t>(sy) * src.row_bytes;
  const uint8_t* row_c = src.pixels + static_cast<size_t>(sy_below) * src.row_bytes;
  const uint32_t ufy = static_cast<uint32_t>(fy);
  for (int x = 0; x < count; ++x) {
    const int sx = colIndex[x];
    const int32_t fx = colFraction[x];
    // Corner weight: the upper 16 bits of the unsigned product of the two fractions.
    const int32_t fxy = static_cast<int32_t>((ufy * static_cast<uint32_t>(fx)) >> 16);
    // A block reaching past the last column repeats that column, so the horizontal and cross
    // terms vanish there.
    const size_t right = sx < src.width - 1 ? src.bpp : 0;
    const uint8_t* a = row_a + static_cast<size_t>(sx) * src.bpp;
    const uint8_t* c = row_c + static_cast<size_t>(sx) * src.bpp;
    for (size_t k = 0; k < src.bpp; ++k) {
      const int32_t ak = a[k];
      const int32_t bk = a[right + k];
      const int32_t ck = c[k];
      const int32_t dk = c[right + k];
      // Differences are halved and quartered to fit a signed byte (rounding toward minus
      // infinity); the shifts by 15, 15 and 14 make up for that.
      const int32_t horizontal = (bk - ak) >> 1;
      const int32_t vertical = (ck - ak) >> 1;
      const int32_t cross = (ak - bk - ck + dk) >> 2;
      const int32_t value =
          ((cross * fxy) >> 14) + ((horizontal * fx) >> 15) + ((vertical * fy) >> 15) + ak;
      *out++ = static_cast<uint8_t>(value >= 255 ? 255 : value <= 0 ? 0 : value);
    }
  }
}

void MonoNearestRow_C(const uint8_t* src_row, int src_width, const int32_t* colIndex,
                      const int32_t* colFraction, int count, uint8_t* line) {
  for (int x = 0; x < count; ++x) {
    const int sx = NearestPick(colIndex[x], colFraction[x], src_width);
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (sx & 7));
    line[x] = (src_row[sx >> 3] & mask) ? 0xFF : 0x00;
  }
}

namespace {

constexpr ResampleRows kRowsC = {NearestRow_C, BilinearRow_C, MonoNearestRow_C};

}  // namespace

const ResampleRows& ResampleRowsFor(uint32_t /*isa_mask*/) {
  return kRowsC;
}

const ResampleRows& ActiveResampleRows() {
  return kRowsC;
}

}  // namespace z32

// Row kernels of scaling: each turns the samples of one destination row into its pixels.
#ifndef Z32_RESAMPLE_RESAMPLE_ROWS_H_
#define Z32_RESAMPLE_RESAMPLE_ROWS_H_

#include <stddef.h>
#include <stdint.h>

#include "resample/coord_map.h"

namespace z32 {

// The source image as a row kernel sees it; rows follow one another with no padding.
struct SourceImage {
  const uint8_t* pixels;
  int width;         // 1 to 65,536
  int height;        // 1 to 65,536
  size_t bpp;        // bytes per pixel, at least 1
  size_t row_bytes;  // width * bpp
};

// Nearest neighbour: copies count pixels of source row src_row into out, the source column of
// destination column x chosen from colIndex[x] and colFraction[x] (a half-way position takes the
// next column, past the last column the last one).
using NearestRowFn = void (*)(const SourceImage& src, const uint8_t* src_row,
                              const int32_t* colIndex, const int32_t* colFraction, int count,
                              uint8_t* out);

// Bilinear: writes count pixels of the destination row that samples source row sy at fraction
// fy, interpolating each byte of a pixel as a channel of its own in 16.16 fixed point.
using BilinearRowFn = void (*)(const SourceImage& src, int sy, int32_t fy, const int32_t* colIndex,
                               const int32_t* colFraction, int count, uint8_t* out);

// Monochrome: writes count bytes into line, 0xFF where the chosen pixel of packed 1-bit source
// row src_row (first pixel in the top bit) is set and 0x00 where it is clear; columns are chosen
// as by the nearest-neighbour row among src_width pixels.
using MonoNearestRowFn = void (*)(const uint8_t* src_row, int src_width, const int32_t* colIndex,
                                  const int32_t* colFraction, int count, uint8_t* line);

struct ResampleRows {
  NearestRowFn nearest;
  BilinearRowFn bilinear;
  MonoNearestRowFn mono_nearest;
};

void NearestRow_C(const SourceImage& src, const uint8_t* src_row, const int32_t* colIndex,
                  const int32_t* colFraction, int count, uint8_t* out);
void BilinearRow_C(const SourceImage& src, int sy, int32_t fy, const int32_t* colIndex,
                   const int32_t* colFraction, int count, uint8_t* out);
void MonoNearestRow_C(const uint8_t* src_row, int src_width, const int32_t* colIndex,
                      const int32_t* colFraction, int count, uint8_t* line);

// The kernels for an instruction-set mask; only the C rows exist so far, so every mask gets
// them.
const ResampleRows& ResampleRowsFor(uint32_t isa_mask);

// The kernels scaling uses in this process.
const ResampleRows& ActiveResampleRows();

// Source column or row for nearest-neighbour sampling: half-way takes the next pixel, and no
// pick lies past the last one. Indices of the map fit 16 bits because sources are limited to
// 65,536 pixels on each axis.
inline int NearestPick(int32_t index, int32_t fraction, int size) {
  int pick = index + (fraction >= kHalfPixel ? 1 : 0);
  return pick < size ? pick : size - 1;
}

}  // namespace z32

#endif  // Z32_RESAMPLE_RESAMPLE_ROWS_H_

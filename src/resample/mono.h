// Monochrome scaling of packed 1-bit rows, always by nearest neighbour.
#ifndef Z32_RESAMPLE_MONO_H_
#define Z32_RESAMPLE_MONO_H_

#include <stddef.h>
#include <stdint.h>

#include "frame/heap_buffer.h"
#include "mem/bit_rows.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"
#include "resample/shuffle_plan.h"

namespace z32 {

// Everything the rows of one monochrome call share; read-only once prepared, so bands of rows
// may run on several threads at once, each with a line of its own.
struct MonoJob {
  const uint8_t* src = nullptr;
  int src_width = 0;
  int src_height = 0;
  size_t src_row_bytes = 0;
  const CoordinateMap* map = nullptr;
  int dst_width = 0;
  uint8_t* dst = nullptr;
  size_t dst_row_bytes = 0;
  // With a plan, the shuffle row samples whole lines; without one, the map row samples the
  // columns before edge and the rest repeat the last source pixel.
  MonoShuffleRowFn shuffle = nullptr;
  ShufflePlan plan;
  MonoRowFn sample = nullptr;
  size_t edge = 0;
  BitRowFn pack = nullptr;
  RepeatRowFn repeat = nullptr;
};

// Writes destination rows y_begin to y_end - 1, sampling each into line (dst_width bytes) and
// packing it. The band's first row is always sampled; a later row that samples the same source
// row as the one above it is a copy of it.
void MonoBand(const MonoJob& job, uint8_t* line, int y_begin, int y_end);

// Scales packed 1-bit rows ((width + 7) / 8 bytes each, back to back, first pixel in the top
// bit) from src to dst; the bits after the last pixel of each destination row are written 0.
// Returns 1, or 0: a size below 1 (step-15 report), a source wider or taller than 65,536, a
// null buffer or a destination too large to address (nothing reported, nothing touched), the
// coordinate map not allocated (step-16 report), or the line buffer not allocated (not reported;
// dst untouched).
int ResampleMonochrome(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                       int dst_width, int dst_height);

}  // namespace z32

#endif  // Z32_RESAMPLE_MONO_H_

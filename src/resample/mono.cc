// Monochrome scaling: each destination row is sampled into a byte line and packed into bits.
#include "resample/mono.h"

#include <stddef.h>
#include <string.h>

#include "frame/global_block.h"
#include "mem/bit_rows.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"

namespace z32 {

int ResampleMonochrome(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                       int dst_width, int dst_height) {
  if (!CheckScaleSizes(src_width, src_height, dst_width, dst_height)) return 0;
  if (!src || !dst) return 0;
  const size_t src_row_bytes = (static_cast<size_t>(src_width) + 7) / 8;
  const size_t dst_row_bytes = (static_cast<size_t>(dst_width) + 7) / 8;
  size_t dst_bytes;
  if (!MulSize(dst_row_bytes, static_cast<size_t>(dst_height), &dst_bytes)) return 0;

  ScopedCoordinateMap map;
  if (!map.Build(src_width, src_height, dst_width, dst_height)) return 0;

  // One byte per destination pixel, 0xFF for a set pixel, packed with threshold 1.
  GlobalBlock line_block = GlobalBlock::Alloc(GPTR, static_cast<size_t>(dst_width));
  uint8_t* line = static_cast<uint8_t*>(line_block.Lock());
  if (!line) return 0;

  const CoordinateMap& m = map.get();
  const MonoRowFn sample = ActiveResampleRows().mono;
  const BitRowFn pack = ActiveBitRows().byte_to_bit;
  const size_t width = static_cast<size_t>(dst_width);
  // Columns from here on sample the last source column: one bit, the same for the whole run.
  const size_t edge = FirstEdgeEntry(m.col_index, width, src_width - 1);
  const size_t last = static_cast<size_t>(src_width - 1);
  for (int y = 0; y < dst_height; ++y) {
    const int sy = NearestPick(m.row_index[y], m.row_fraction[y], src_height);
    const uint8_t* src_row = src + static_cast<size_t>(sy) * src_row_bytes;
    sample(src_row, m.col_index, m.col_fraction, line, edge);
    const bool last_set = (src_row[last >> 3] & (0x80u >> (last & 7))) != 0;
    memset(line + edge, last_set ? 0xFF : 0x00, width - edge);
    // Every byte above 1 becomes a set bit; the bits after the last pixel are written 0.
    pack(line, dst + static_cast<size_t>(y) * dst_row_bytes, width, 1);
  }
  return 1;
}

}  // namespace z32

// Monochrome scaling: each destination row is sampled into a byte line and packed into bits.
#include "resample/mono.h"

#include <stddef.h>

#include "frame/global_block.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"
#include "z32misc.h"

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
  const MonoNearestRowFn sample = ActiveResampleRows().mono_nearest;
  for (int y = 0; y < dst_height; ++y) {
    const int sy = NearestPick(m.rowIndex[y], m.rowFraction[y], src_height);
    sample(src + static_cast<size_t>(sy) * src_row_bytes, src_width, m.colIndex, m.colFraction,
           dst_width, line);
    zkMiscMemByteToBit(dst + static_cast<size_t>(y) * dst_row_bytes, line,
                       static_cast<uint32_t>(dst_width), 1);
  }
  return 1;
}

}  // namespace z32

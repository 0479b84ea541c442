// Bilinear scaling: the coefficient cache of a call and its row loop.
#include "resample/bilinear.h"

#include "frame/reports.h"
#include "resample/resample_rows.h"

namespace z32 {

bool BilinearCache::Allocate(const SourceImage& src) {
  size_t plane;
  size_t planes;
  size_t bytes;
  if (MulSize(static_cast<size_t>(src.width), src.bpp, &plane) && MulSize(plane, 3, &planes) &&
      AddSize(planes, 4, &bytes)) {
    block_ = GlobalBlock::Alloc(GMEM_FIXED, bytes);
  }
  if (!block_) {
    RaiseScale(kScaleNoCache);
    return false;
  }
  return true;
}

void BilinearScale(const SourceImage& src, const CoordinateMap& map, int dst_width, int dst_height,
                   uint8_t* dst, size_t dst_row_bytes) {
  const BilinearRowFn row = BilinearRowFor(ActiveResampleRows(), src.bpp);
  const size_t width = static_cast<size_t>(dst_width);
  // Columns from here on sample the last source column, where the block repeats that column.
  const size_t edge = FirstEdgeEntry(map.col_index, width, src.width - 1);
  const size_t last_offset = static_cast<size_t>(src.width - 1) * src.bpp;
  for (int y = 0; y < dst_height; ++y) {
    const int sy = map.row_index[y];
    // A block reaching past the last row repeats that row, so the vertical and cross terms
    // vanish there.
    const int sy_below = sy < src.height - 1 ? sy + 1 : sy;
    const uint8_t* row_a = src.pixels + static_cast<size_t>(sy) * src.row_bytes;
    const uint8_t* row_c = src.pixels + static_cast<size_t>(sy_below) * src.row_bytes;
    uint8_t* out = dst + static_cast<size_t>(y) * dst_row_bytes;
    const int32_t fy = map.row_fraction[y];
    row(row_a, row_c, src.bpp, fy, map.col_index, map.col_fraction, out, edge);
    BilinearEdgeRow_C(row_a + last_offset, row_c + last_offset, src.bpp, fy, out + edge * src.bpp,
                      width - edge);
  }
}

}  // namespace z32

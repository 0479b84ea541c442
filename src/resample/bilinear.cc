// Bilinear scaling: the coefficient cache of a call and its row loop.
#include "resample/bilinear.h"

#include "frame/reports.h"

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
  const BilinearRowFn row = ActiveResampleRows().bilinear;
  for (int y = 0; y < dst_height; ++y) {
    row(src, map.rowIndex[y], map.rowFraction[y], map.colIndex, map.colFraction, dst_width,
        dst + static_cast<size_t>(y) * dst_row_bytes);
  }
}

}  // namespace z32

// Coordinate maps: the four arrays of a map, allocated, filled by axis and released.
#include "resample/coord_map.h"

#include <stddef.h>

#include "frame/global_block.h"
#include "frame/reports.h"

namespace z32 {
namespace {

// 4 bytes per entry and two spare entries that stay 0; false when that cannot be represented.
bool ArrayBytes(int entries, size_t* bytes) {
  size_t body;
  return MulSize(static_cast<size_t>(entries), 4, &body) && AddSize(body, 8, bytes);
}

}  // namespace

int CheckScaleSizes(int src_width, int src_height, int dst_width, int dst_height) {
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1) {
    RaiseScale(kScaleBadSize);
    return 0;
  }
  return src_width <= kMaxSourceSize && src_height <= kMaxSourceSize;
}

int BuildCoordinateMap(int src_width, int src_height, int dst_width, int dst_height,
                       CoordinateMap* map) {
  *map = CoordinateMap();
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1) {
    RaiseScale(kScaleBadSize);
    return 0;
  }

  // Allocated in this order: column indices, column fractions, row indices, row fractions.
  const int entries[4] = {dst_width, dst_width, dst_height, dst_height};
  GlobalBlock blocks[4];
  for (int i = 0; i < 4; ++i) {
    size_t bytes;
    if (ArrayBytes(entries[i], &bytes)) blocks[i] = GlobalBlock::Alloc(GHND, bytes);
    if (!blocks[i]) {
      RaiseScale(kScaleNoMap);
      return 0;  // the blocks already allocated are freed on the way out
    }
  }

  // Locked only once all four exist; the locks stay until FreeCoordinateMap.
  int32_t* arrays[4] = {};
  for (int i = 0; i < 4; ++i) {
    arrays[i] = static_cast<int32_t*>(GlobalLock(blocks[i].handle()));
    if (!arrays[i]) {
      for (int j = 0; j < i; ++j) GlobalUnlock(blocks[j].handle());
      RaiseScale(kScaleNoMap);
      return 0;
    }
  }
  for (GlobalBlock& block : blocks) block.Release();

  map->colIndex = arrays[0];
  map->colFraction = arrays[1];
  map->rowIndex = arrays[2];
  map->rowFraction = arrays[3];
  FillCoordinateAxis(src_width, dst_width, map->colIndex, map->colFraction);
  FillCoordinateAxis(src_height, dst_height, map->rowIndex, map->rowFraction);
  return 1;
}

void FreeCoordinateMap(CoordinateMap* map) {
  int32_t* arrays[4] = {map->colIndex, map->colFraction, map->rowIndex, map->rowFraction};
  for (int32_t* array : arrays) {
    if (!array) continue;
    // The element pointer leads back to its moveable block.
    HGLOBAL handle = GlobalHandle(array);
    if (!handle) continue;
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  *map = CoordinateMap();
}

}  // namespace z32

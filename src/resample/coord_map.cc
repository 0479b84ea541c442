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

  map->col_index = arrays[0];
  map->col_fraction = arrays[1];
  map->row_index = arrays[2];
  map->row_fraction = arrays[3];
  FillCoordinateAxis(src_width, dst_width, map->col_index, map->col_fraction);
  FillCoordinateAxis(src_height, dst_height, map->row_index, map->row_fraction);
  return 1;
}

void FreeCoordinateMap(CoordinateMap* map) {
  int32_t* arrays[4] = {map->col_index, map->col_fraction, map->row_index, map->row_fraction};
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

size_t FirstEdgeEntry(const int32_t* index, size_t count, int32_t last) {
  size_t low = 0;
  size_t high = count;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (index[mid] < last) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace z32

// Coordinate maps: for every destination column and row, the source pixel it samples and how
// far past it the sample falls.
#ifndef Z32_RESAMPLE_COORD_MAP_H_
#define Z32_RESAMPLE_COORD_MAP_H_

#include <stddef.h>
#include <stdint.h>

#include "resample/map_units.h"

namespace z32 {

// Checks the four sizes of a scaling call before anything is allocated. Returns 1 when they can
// be scaled; 0 for a size below 1 (after the step-15 report to the common library) or a source
// wider or taller than kMaxSourceSize (not reported: the indices would sample wrong pixels).
int CheckScaleSizes(int src_width, int src_height, int dst_width, int dst_height);

// Four arrays of destination width (columns) and destination height (rows) entries, each in a
// moveable global block of its own that stays locked while the map lives.
struct CoordinateMap {
  int32_t* col_index = nullptr;
  int32_t* col_fraction = nullptr;
  int32_t* row_index = nullptr;
  int32_t* row_fraction = nullptr;
};

// Source column or row for nearest-neighbour sampling: half-way takes the next pixel, and no
// pick lies past the last one. Indices of the map fit 16 bits because sources are limited to
// kMaxSourceSize pixels on each axis.
inline int NearestPick(int32_t index, int32_t fraction, int size) {
  int pick = index + (fraction >= kHalfPixel ? 1 : 0);
  return pick < size ? pick : size - 1;
}

// The first of count entries whose index is last or more (count when there is none). Indices
// never decrease along an axis, so the entries from there on all sample the last source pixel:
// the routines hand them to the scalar edge rows and the other rows never test an edge.
size_t FirstEdgeEntry(const int32_t* index, size_t count, int32_t last);

// Builds the map for the four sizes. Returns 1, or 0 after reporting to the common library: a
// size below 1 (step 15, nothing allocated) or a block that cannot be had (step 16, nothing
// left allocated; also when a block's size cannot be represented). On failure *map is empty.
int BuildCoordinateMap(int src_width, int src_height, int dst_width, int dst_height,
                       CoordinateMap* map);

// Fills the index and fraction arrays of one axis, src source pixels onto dst destination
// pixels (both at least 1).
void FillCoordinateAxis(int src, int dst, int32_t* index_out, int32_t* fraction_out);

// Unlocks and frees each block of the map whose pointer is not null, and empties the map.
void FreeCoordinateMap(CoordinateMap* map);

// Frees a built map when it goes out of scope.
class ScopedCoordinateMap {
 public:
  ScopedCoordinateMap() = default;
  ScopedCoordinateMap(const ScopedCoordinateMap&) = delete;
  ScopedCoordinateMap& operator=(const ScopedCoordinateMap&) = delete;
  ~ScopedCoordinateMap() { FreeCoordinateMap(&map_); }

  int Build(int src_width, int src_height, int dst_width, int dst_height) {
    return BuildCoordinateMap(src_width, src_height, dst_width, dst_height, &map_);
  }
  const CoordinateMap& get() const { return map_; }

 private:
  CoordinateMap map_;
};

}  // namespace z32

#endif  // Z32_RESAMPLE_COORD_MAP_H_

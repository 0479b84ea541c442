// Coordinate maps: for every destination column and row, the source pixel it samples and how
// far past it the sample falls.
#ifndef Z32_RESAMPLE_COORD_MAP_H_
#define Z32_RESAMPLE_COORD_MAP_H_

#include <stdint.h>

namespace z32 {

// Fractions are in units of 1/65536 of a source pixel; this one is half a pixel.
inline constexpr int32_t kHalfPixel = 0x8000;

// The largest source width or height: the map's source indices are used as 16-bit values.
inline constexpr int kMaxSourceSize = 65536;

// Checks the four sizes of a scaling call before anything is allocated. Returns 1 when they can
// be scaled; 0 for a size below 1 (after the step-15 report to the common library) or a source
// wider or taller than kMaxSourceSize (not reported: the indices would sample wrong pixels).
int CheckScaleSizes(int src_width, int src_height, int dst_width, int dst_height);

// Four arrays of destination width (columns) and destination height (rows) entries, each in a
// moveable global block of its own that stays locked while the map lives.
struct CoordinateMap {
  int32_t* colIndex = nullptr;
  int32_t* colFraction = nullptr;
  int32_t* rowIndex = nullptr;
  int32_t* rowFraction = nullptr;
};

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

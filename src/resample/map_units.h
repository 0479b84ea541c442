// The units of the coordinate map that the scaling rows share; constants only.
#ifndef Z32_RESAMPLE_MAP_UNITS_H_
#define Z32_RESAMPLE_MAP_UNITS_H_

#include <stdint.h>

namespace z32 {

// Fractions are in units of 1/65536 of a source pixel; this one is half a pixel.
inline constexpr int32_t kHalfPixel = 0x8000;

// The largest source width or height: the map's source indices are used as 16-bit values.
inline constexpr int kMaxSourceSize = 65536;

}  // namespace z32

#endif  // Z32_RESAMPLE_MAP_UNITS_H_

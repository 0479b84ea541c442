// One axis of a coordinate map: the only floating point of scaling, one computation per
// destination column and row. On 32-bit x86 this file alone is built for SSE2 scalar math, so
// that every step rounds as IEEE double and single precision, as on every other target; it
// includes no inline helper that could be merged into code built without those flags.
#include "resample/coord_map.h"

namespace z32 {

// Fills one axis. Shrinking maps the first and last destination pixels onto the first and last
// source pixels; enlarging (or equal sizes) maps destination i to i * src / dst.
void FillCoordinateAxis(int src, int dst, int32_t* index_out, int32_t* fraction_out) {
  float numerator;
  float divisor;
  if (dst < src) {
    numerator = static_cast<float>(src - 1);
    divisor = static_cast<float>(dst > 1 ? dst - 1 : 1);
  } else {
    numerator = static_cast<float>(src);
    divisor = static_cast<float>(dst);
  }
  for (int i = 0; i < dst; ++i) {
    // Formed in double, then held in single precision: the single rounding shows in the
    // fractions (source 10 to 37 at 30 gives 7085, not 7084).
    const double exact = static_cast<double>(i) * numerator / divisor;
    const float position = static_cast<float>(exact);
    int32_t index = static_cast<int32_t>(position);
    int32_t fraction;
    if (index >= src) {
      index = src - 1;
      fraction = 0;
    } else {
      fraction = static_cast<int32_t>((position - static_cast<float>(index)) * 65536.0f);
    }
    index_out[i] = index;
    fraction_out[i] = fraction;
  }
}

}  // namespace z32

// Monochrome scaling of packed 1-bit rows, always by nearest neighbour.
#ifndef Z32_RESAMPLE_MONO_H_
#define Z32_RESAMPLE_MONO_H_

#include <stdint.h>

namespace z32 {

// Scales packed 1-bit rows ((width + 7) / 8 bytes each, back to back, first pixel in the top
// bit) from src to dst; the bits after the last pixel of each destination row are written 0.
// Returns 1, or 0: a size below 1 (step-15 report), a source wider or taller than 65,536, a
// null buffer or a destination too large to address (nothing reported, nothing touched), the
// coordinate map not allocated (step-16 report), or the line buffer not allocated (not reported;
// dst untouched).
int ResampleMonochrome(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                       int dst_width, int dst_height);

}  // namespace z32

#endif  // Z32_RESAMPLE_MONO_H_

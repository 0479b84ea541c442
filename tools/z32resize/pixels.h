// Colours of pixels in every layout the tool holds, for moving a picture between file formats.
#ifndef Z32RESIZE_PIXELS_H_
#define Z32RESIZE_PIXELS_H_

#include <cstdint>

#include "bitmap.h"

namespace z32 {

// The index of pixel x in a packed row of bits (1, 2, 4 or 8) per pixel, first pixel in the
// high bits.
unsigned IndexAt(const uint8_t* row, int bits, uint32_t x);

// True when some pixel of bitmap can be other than opaque: an alpha channel or mask, a PNG
// palette's alpha below 255, or a PNG colour key.
bool HasTransparency(const Bitmap& bitmap);

// Writes red, green, blue and alpha of each of the bitmap.width pixels of row (a file row) to
// rgba, 4 bytes per pixel. Channels narrower than 8 bits are widened to the full range
// (v * 255 / most, rounded); palette entries are looked up, with their alpha from a PNG's
// tRNS; a PNG's colour key comes out clear; everything else is opaque.
void RowToRgba(const Bitmap& bitmap, const uint8_t* row, uint8_t* rgba);

}  // namespace z32

#endif  // Z32RESIZE_PIXELS_H_

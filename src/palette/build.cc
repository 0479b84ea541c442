// Palette builders: ramps, colour cubes, the 16-colour palette, ready-made kinds.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" HPALETTE Z32_API zkMiscPalCreate(int kind, const unsigned char* table) {
  return nullptr;
}

extern "C" HPALETTE Z32_API CreateGrayPalette(int count, const unsigned char* table,
                                              uint32_t mask) {
  return nullptr;
}

extern "C" HPALETTE Z32_API zkMiscPalRGBCreate(int red_levels, int green_levels, int blue_levels,
                                               const unsigned char* table) {
  return nullptr;
}

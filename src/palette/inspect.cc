// Palette entry count and duplication.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" HPALETTE Z32_API zkMiscPalDuplicate(HPALETTE palette) {
  return nullptr;
}

extern "C" int Z32_API zkMiscPalSize(HPALETTE palette) {
  return -1;
}

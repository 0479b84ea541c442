// Display names of image and compression types through the common library.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API z32GetImageTypeString(uint32_t code, intptr_t value2, intptr_t value3) {
  return 0;
}

extern "C" int Z32_API z32GetCompressTypeString(uint32_t code, intptr_t value2, intptr_t value3) {
  return 0;
}

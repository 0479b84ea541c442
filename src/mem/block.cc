// Block memory operations: fill, exchange, invert, compare, copy.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API zkMiscMemFill(void* dst, const void* value, int elem_size, uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMemExchange(void* a, void* b, uint32_t length) {
  return 0;
}

extern "C" int Z32_API zkMiscMemByteInvert(void* dst, void* src, uint32_t length) {
  return 0;
}

extern "C" uint32_t Z32_API zkMiscMemCmp(const void* a, const void* b, uint32_t length) {
  return 1;
}

extern "C" int Z32_API zkMiscMemCopy(void* dst, const void* src, uint32_t length) {
  return 0;
}

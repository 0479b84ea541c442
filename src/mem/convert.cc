// Conversions between 24-bit pixels and 16-bit 5-5-5 and 5-6-5 words.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API zkMiscMem888To555(void* dst, const void* src, uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMem555To888(void* dst, const void* src, uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMem888To565(void* dst, const void* src, uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMem565To888(void* dst, const void* src, uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMem565To555(void* dst, const void* src, uint32_t count) {
  return 0;
}

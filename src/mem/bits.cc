// Expansion of packed 1-bit rows into bytes and packing back.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API zkMiscMemBitToByte(unsigned char* dst, const unsigned char* src,
                                          uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMemBitToByte1(unsigned char* dst, const unsigned char* src,
                                           uint32_t count) {
  return 0;
}

extern "C" int Z32_API zkMiscMemByteToBit(unsigned char* dst, const unsigned char* src,
                                          uint32_t count, uint32_t threshold) {
  return 0;
}

// Resample: dispatch by bit depth and method, 16-bit staging, nearest neighbour.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API Resample(int code, const unsigned char* src, int src_width, int src_height,
                                unsigned char* dst, int dst_width, int dst_height, int method) {
  return 0;
}

// Pixel replication and decimation by whole factors.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" void Z32_API zkMiscMemEnlarge(void* dst, const void* src, uint32_t count,
                                         uint32_t factor, int code, int reverse) {}

extern "C" void Z32_API zkMiscMemReduce(void* dst, const void* src, uint32_t count, uint32_t step,
                                        int code, int reverse) {}

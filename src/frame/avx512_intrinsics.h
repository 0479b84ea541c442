// The x86 intrinsics, for the files of AVX-512 rows.
#ifndef Z32_FRAME_AVX512_INTRINSICS_H_
#define Z32_FRAME_AVX512_INTRINSICS_H_

// GCC 12's 512-bit intrinsics fill the lanes they leave undefined from self-initialized
// variables, which its uninitialized-use warning then reports from inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#endif  // Z32_FRAME_AVX512_INTRINSICS_H_

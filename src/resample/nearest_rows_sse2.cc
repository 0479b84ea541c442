// SSE2 rows of nearest-neighbour scaling: the repeated-row copy.
#include <emmintrin.h>

#include "resample/resample_rows.h"

namespace z32 {

// 16 bytes at a time; a row of 16 bytes or more ends with 16 bytes that end at its end, so no
// byte is left to a loop of single bytes.
void RepeatRow_SSE2(const uint8_t* above, uint8_t* row, size_t bytes) {
  if (bytes < 16) {
    RepeatRow_C(above, row, bytes);
    return;
  }
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i)));
  }
  if (i < bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + bytes - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + bytes - 16)));
  }
}

}  // namespace z32

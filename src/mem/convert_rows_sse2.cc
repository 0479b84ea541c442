// SSE2 rows of the pixel format conversions.
#include <emmintrin.h>

#include "mem/convert_rows.h"

namespace z32 {

// The top field and the upper five middle bits move down by one; 8 pixels per step, loaded
// before stored, so dst == src is exact.
void Conv565To555Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i upper = _mm_set1_epi16(static_cast<short>(0xFFC0)), low = _mm_set1_epi16(0x1F);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(dst + 2 * i),
        _mm_or_si128(_mm_srli_epi16(_mm_and_si128(w, upper), 1), _mm_and_si128(w, low)));
  }
  Conv565To555Row_C(src + 2 * i, dst + 2 * i, count - i);
}

}  // namespace z32

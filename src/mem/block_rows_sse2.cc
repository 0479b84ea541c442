// SSE2 rows of the block operations.
#include <emmintrin.h>

#include "mem/block_rows.h"

namespace z32 {

// 16 bytes at a time, each block loaded before it is stored, so dst == src is exact; the tail
// goes to the C row.
void InvertRow_SSE2(const uint8_t* src, uint8_t* dst, size_t length) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(v, ones));
  }
  InvertRow_C(src + i, dst + i, length - i);
}

}  // namespace z32

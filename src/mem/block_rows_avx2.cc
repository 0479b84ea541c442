// AVX2 rows of the block operations.
#include <immintrin.h>

#include "mem/block_rows.h"

namespace z32 {

// 32 bytes at a time, each block loaded before it is stored, so dst == src is exact; the tail
// goes to the C row.
void InvertRow_AVX2(const uint8_t* src, uint8_t* dst, size_t length) {
  const __m256i ones = _mm256_set1_epi8(-1);
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_xor_si256(v, ones));
  }
  InvertRow_C(src + i, dst + i, length - i);
}

}  // namespace z32

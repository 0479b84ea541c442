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

namespace {

// Stores the 48-byte pattern p[0..2] over and over; n is a multiple of 48.
inline void StorePattern(uint8_t* dst, const __m128i* p, size_t n) {
  for (size_t i = 0; i < n; i += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), p[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16), p[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 32), p[2]);
  }
}

// Fills whole 48-byte blocks with elements of size bytes (48 / size of them each) and leaves the
// rest to the C row.
void FillBlocks(uint8_t* dst, const uint8_t* element, size_t count, size_t size, FillRowFn fill_c) {
  const size_t per_block = 48 / size;
  if (count < per_block) return fill_c(dst, element, count);
  uint8_t pattern[48];
  fill_c(pattern, element, per_block);
  __m128i p[3];
  for (int r = 0; r < 3; ++r)
    p[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16 * r));
  const size_t blocks = count / per_block;
  StorePattern(dst, p, blocks * 48);
  fill_c(dst + blocks * 48, element, count - blocks * per_block);
}

}  // namespace

void Fill1Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 1, Fill1Row_C);
}
void Fill2Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 2, Fill2Row_C);
}
void Fill3Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 3, Fill3Row_C);
}
void Fill4Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 4, Fill4Row_C);
}

// 16 bytes of each buffer are loaded before either is stored.
void ExchangeRow_SSE2(uint8_t* a, uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), vb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), va);
  }
  ExchangeRow_C(a + i, b + i, length - i);
}

// 16 bytes at a time; the first clear bit of the equality mask is the first difference.
size_t CompareRow_SSE2(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned differ =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb))) & 0xFFFF;
    if (differ) return i + static_cast<size_t>(__builtin_ctz(differ));
  }
  return i + CompareRow_C(a + i, b + i, length - i);
}

}  // namespace z32

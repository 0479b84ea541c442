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

// 64 bytes at a time, lowest address first, each block loaded before it is stored, so dst at
// or before src is exact where they overlap; dst after src and overlapping it, and the tail, go
// to the C row.
void CopyRow_AVX2(const uint8_t* src, uint8_t* dst, size_t length) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(src), to = reinterpret_cast<uintptr_t>(dst);
  if (to > from && to - from < length) return CopyRow_C(src, dst, length);
  size_t i = 0;
  for (; i + 64 <= length; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), high);
  }
  CopyRow_C(src + i, dst + i, length - i);
}

namespace {

// Stores the 96-byte pattern p[0..2] over and over; n is a multiple of 96.
inline void StorePattern(uint8_t* dst, const __m256i* p, size_t n) {
  for (size_t i = 0; i < n; i += 96) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), p[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), p[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), p[2]);
  }
}

// Fills whole 96-byte blocks with elements of size bytes (96 / size of them each) and leaves the
// rest to the C row.
void FillBlocks(uint8_t* dst, const uint8_t* element, size_t count, size_t size, FillRowFn fill_c) {
  const size_t per_block = 96 / size;
  if (count < per_block) return fill_c(dst, element, count);
  uint8_t pattern[96];
  fill_c(pattern, element, per_block);
  __m256i p[3];
  for (int r = 0; r < 3; ++r)
    p[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pattern + 32 * r));
  const size_t blocks = count / per_block;
  StorePattern(dst, p, blocks * 96);
  fill_c(dst + blocks * 96, element, count - blocks * per_block);
}

}  // namespace

// 32 bytes at a time; a last, overlapping store ends the run, so that the Windows C runtime's
// memset is left only runs shorter than that.
void Fill1Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count) {
  if (count < 32) return Fill1Row_C(dst, element, count);
  const __m256i v = _mm256_set1_epi8(static_cast<char>(element[0]));
  for (size_t i = 0; i + 32 <= count; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + count - 32), v);
}
void Fill2Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 2, Fill2Row_C);
}
void Fill3Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 3, Fill3Row_C);
}
void Fill4Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count) {
  FillBlocks(dst, element, count, 4, Fill4Row_C);
}

// 32 bytes of each buffer are loaded before either is stored.
void ExchangeRow_AVX2(uint8_t* a, uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + i), vb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), va);
  }
  ExchangeRow_C(a + i, b + i, length - i);
}

// 32 bytes at a time; the first clear bit of the equality mask is the first difference.
size_t CompareRow_AVX2(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const uint32_t differ = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(va, vb)));
    if (differ) return i + static_cast<size_t>(__builtin_ctz(differ));
  }
  return i + CompareRow_C(a + i, b + i, length - i);
}

}  // namespace z32

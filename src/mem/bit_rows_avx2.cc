// AVX2 rows of bit expansion and packing.
#include <immintrin.h>
#include <string.h>

#include "mem/bit_rows.h"

namespace z32 {
namespace {

// 32 bytes of copies of packed bytes (each repeated eight times) become 0 or on per pixel: the
// byte's bit for that pixel, first pixel highest, is tested in place.
inline __m256i Expand(__m256i repeated, __m256i bits, __m256i on) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(repeated, bits), bits), on);
}

// The shuffle that repeats packed bytes 4k and 4k + 1 eight times each in the low lane and
// 4k + 2 and 4k + 3 in the high lane.
inline __m256i Spread(int k) {
  const char b = static_cast<char>(4 * k);
  return _mm256_setr_epi8(b, b, b, b, b, b, b, b, b + 1, b + 1, b + 1, b + 1, b + 1, b + 1, b + 1,
                          b + 1, b + 2, b + 2, b + 2, b + 2, b + 2, b + 2, b + 2, b + 2, b + 3,
                          b + 3, b + 3, b + 3, b + 3, b + 3, b + 3, b + 3);
}

inline void Store(uint8_t* dst, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

}  // namespace

// 128 pixels from 16 packed bytes per step (both lanes see all 16), then 32 from 4, then the C
// row; only the packed bytes of the run are read.
void BitToByteRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on) {
  const __m256i bits = _mm256_set1_epi64x(0x0102040810204080LL);
  const __m256i value = _mm256_set1_epi8(static_cast<char>(on));
  const __m256i spread[4] = {Spread(0), Spread(1), Spread(2), Spread(3)};
  size_t i = 0;
  for (; i + 128 <= count; i += 128) {
    const __m256i x =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 8)));
    for (int k = 0; k < 4; ++k) {
      Store(dst + i + 32 * k, Expand(_mm256_shuffle_epi8(x, spread[k]), bits, value));
    }
  }
  for (; i + 32 <= count; i += 32) {
    int32_t quad;
    memcpy(&quad, src + i / 8, 4);
    Store(dst + i, Expand(_mm256_shuffle_epi8(_mm256_set1_epi32(quad), spread[0]), bits, value));
  }
  BitToByteRow_C(src + i / 8, dst + i, count - i, on);
}

// 32 bytes per step. The bytes of each eight are reversed so that the sign-bit mask puts the
// first pixel in the top bit; an unsigned comparison is a signed one with the top bits flipped.
// Four packed bytes are stored after their 32 source bytes are read and lie before the next
// step's source, so packing in place (dst == src) is exact.
void ByteToBitRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold) {
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i flip = _mm256_set1_epi8(-128);
  const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold ^ 0x80));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i x =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), reverse);
    const uint32_t mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_xor_si256(x, flip), limit)));
    memcpy(dst + i / 8, &mask, 4);
  }
  ByteToBitRow_C(src + i, dst + i / 8, count - i, threshold);
}

}  // namespace z32

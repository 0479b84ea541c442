// SSE2 rows of bit expansion and packing.
#include <emmintrin.h>
#include <string.h>

#include "mem/bit_rows.h"

namespace z32 {
namespace {

// A register of 16 copies of packed bytes, each repeated eight times, becomes 0 or on per
// pixel: the byte's bit for that pixel, first pixel highest, is tested in place.
inline __m128i Expand(__m128i repeated, __m128i bits, __m128i on) {
  return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(repeated, bits), bits), on);
}

inline void Store(uint8_t* dst, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

}  // namespace

// 128 pixels from 16 packed bytes per step, then 16 from 2, then the C row; only the packed
// bytes of the run are read.
void BitToByteRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on) {
  const __m128i bits = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i value = _mm_set1_epi8(static_cast<char>(on));
  size_t i = 0;
  for (; i + 128 <= count; i += 128) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 8));
    // Doubling three times turns each byte into eight copies, two packed bytes per register.
    const __m128i halves[2] = {_mm_unpacklo_epi8(x, x), _mm_unpackhi_epi8(x, x)};
    for (int h = 0; h < 2; ++h) {
      const __m128i quarters[2] = {_mm_unpacklo_epi16(halves[h], halves[h]),
                                   _mm_unpackhi_epi16(halves[h], halves[h])};
      for (int q = 0; q < 2; ++q) {
        uint8_t* out = dst + i + 64 * h + 32 * q;
        Store(out, Expand(_mm_unpacklo_epi32(quarters[q], quarters[q]), bits, value));
        Store(out + 16, Expand(_mm_unpackhi_epi32(quarters[q], quarters[q]), bits, value));
      }
    }
  }
  for (; i + 16 <= count; i += 16) {
    uint16_t pair;
    memcpy(&pair, src + i / 8, 2);
    __m128i x = _mm_cvtsi32_si128(pair);
    x = _mm_unpacklo_epi8(x, x);
    x = _mm_unpacklo_epi16(x, x);
    Store(dst + i, Expand(_mm_unpacklo_epi32(x, x), bits, value));
  }
  BitToByteRow_C(src + i / 8, dst + i, count - i, on);
}

// 32 bytes per step. Each byte above the threshold keeps its pixel's bit (0x80 for the first
// of eight), and a sum of absolute differences against zero adds the eight bits of each 8-byte
// half into its packed byte; an unsigned comparison is a signed one with the top bits flipped.
// Four packed bytes are stored after their 32 source bytes are read and lie before the next
// step's source, so packing in place (dst == src) is exact.
void ByteToBitRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold) {
  const __m128i flip = _mm_set1_epi8(-128);
  const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
  const __m128i bits = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m128i sums[2];
    for (int h = 0; h < 2; ++h) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * h));
      const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(x, flip), limit);
      sums[h] = _mm_sad_epu8(_mm_and_si128(above, bits), zero);
    }
    // The four sums sit in bytes 0 and 8 of each register: gather them into bytes 0 to 3.
    const __m128i pairs = _mm_or_si128(sums[0], _mm_slli_si128(sums[1], 2));
    const uint32_t packed =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(pairs, _mm_srli_si128(pairs, 7))));
    memcpy(dst + i / 8, &packed, 4);
  }
  ByteToBitRow_C(src + i, dst + i / 8, count - i, threshold);
}

}  // namespace z32

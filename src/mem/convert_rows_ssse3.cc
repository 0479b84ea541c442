// SSSE3 rows of the pixel format conversions: byte shuffles gather and scatter 3-byte pixels.
#include <tmmintrin.h>

#include "mem/convert_rows.h"

namespace z32 {
namespace {

// Shuffle masks that interleave 16 widened pixels into 48 bytes. Output register r (bytes 16r
// to 16r + 15) takes bytes 0 and 1 of pixels 0-7 from the first word register, of pixels 8-15
// from the second, and byte 2 of every pixel from the packed third register; -128 marks a byte
// that the other two shuffles supply.
struct ScatterMasks {
  alignas(16) int8_t m[3][3][16];
};

constexpr ScatterMasks MakeScatterMasks() {
  ScatterMasks masks{};
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 16; ++j) {
      const int k = 16 * r + j, pixel = k / 3, byte = k % 3;
      for (int s = 0; s < 3; ++s) masks.m[r][s][j] = -128;
      if (byte == 2) {
        masks.m[r][2][j] = static_cast<int8_t>(pixel);
      } else if (pixel < 8) {
        masks.m[r][0][j] = static_cast<int8_t>(2 * pixel + byte);
      } else {
        masks.m[r][1][j] = static_cast<int8_t>(2 * (pixel - 8) + byte);
      }
    }
  }
  return masks;
}

constexpr ScatterMasks kScatter = MakeScatterMasks();

inline __m128i Mask(int r, int s) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kScatter.m[r][s]));
}

// Writes 16 pixels as 48 bytes: lo0 and lo1 hold bytes 0 and 1 of pixels 0-7 and 8-15 as
// words, top the byte 2 of pixels 0-15.
inline void Scatter16(__m128i lo0, __m128i lo1, __m128i top, uint8_t* dst) {
  // Bytes 0-15 hold pixels 0-5 only, bytes 32-47 pixels 10-15 only.
  const __m128i out0 =
      _mm_or_si128(_mm_shuffle_epi8(lo0, Mask(0, 0)), _mm_shuffle_epi8(top, Mask(0, 2)));
  const __m128i out1 = _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(lo0, Mask(1, 0)), _mm_shuffle_epi8(lo1, Mask(1, 1))),
      _mm_shuffle_epi8(top, Mask(1, 2)));
  const __m128i out2 =
      _mm_or_si128(_mm_shuffle_epi8(lo1, Mask(2, 1)), _mm_shuffle_epi8(top, Mask(2, 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), out1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), out2);
}

// Widens 16 pixels. With the bottom field cleared, one shift moves the top field to the top of
// byte 0 and another the middle field to the top of byte 1; the stray bits either shift brings
// in land only below the fields, where the ones are or-ed over them. The bottom field (five
// bits in either layout) is packed to bytes and moved to the top of byte 2.
template <bool k565>
inline void Widen16(const uint8_t* src, uint8_t* dst) {
  const __m128i upper_fields = _mm_set1_epi16(static_cast<short>(0xFFE0));
  const __m128i ones01 = _mm_set1_epi16(k565 ? 0x0307 : 0x0707);
  const __m128i bottom_field = _mm_set1_epi16(0x001F);
  __m128i w[2], lo[2];
  for (int h = 0; h < 2; ++h) {
    w[h] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * h));
    const __m128i m = _mm_and_si128(w[h], upper_fields);
    lo[h] = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi16(m, k565 ? 8 : 7), _mm_slli_epi16(m, k565 ? 5 : 6)), ones01);
  }
  // Packed bytes below 32 shift left by three without crossing into their neighbours.
  const __m128i top = _mm_or_si128(
      _mm_slli_epi16(
          _mm_packus_epi16(_mm_and_si128(w[0], bottom_field), _mm_and_si128(w[1], bottom_field)),
          3),
      _mm_set1_epi8(7));
  Scatter16(lo[0], lo[1], top, dst);
}

// Gathers 16 pixels (48 bytes at src) into bytes 0 and 1 as words (lo0: pixels 0-7, lo1: 8-15)
// and byte 2 as words (hi0, hi1). Four pixels sit in each 12-byte slice.
inline void Gather16(const uint8_t* src, __m128i* lo0, __m128i* hi0, __m128i* lo1, __m128i* hi1) {
  const __m128i pick = _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
  const __m128i s0 = _mm_shuffle_epi8(a, pick);
  const __m128i s1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), pick);
  const __m128i s2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), pick);
  const __m128i s3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), pick);
  *lo0 = _mm_unpacklo_epi64(s0, s1);
  *hi0 = _mm_unpackhi_epi64(s0, s1);
  *lo1 = _mm_unpacklo_epi64(s2, s3);
  *hi1 = _mm_unpackhi_epi64(s2, s3);
}

// From bytes 0 and 1 (lo) and byte 2 (hi) of eight pixels (per lane), their words. With each
// byte cut to the bits its field keeps, a multiply-add of byte 0 by 32 and byte 1 by 1 gives
// the top and middle fields side by side, one shift from their places; byte 2 shifts down into
// the bottom field.
inline __m128i Pack555(__m128i lo, __m128i hi) {
  const __m128i kept = _mm_and_si128(lo, _mm_set1_epi16(static_cast<short>(0xF8F8)));
  const __m128i fields = _mm_maddubs_epi16(kept, _mm_set1_epi16(0x0120));
  return _mm_or_si128(_mm_slli_epi16(fields, 2), _mm_srli_epi16(hi, 3));
}

inline __m128i Pack565(__m128i lo, __m128i hi) {
  const __m128i kept = _mm_and_si128(lo, _mm_set1_epi16(static_cast<short>(0xFCF8)));
  const __m128i fields = _mm_maddubs_epi16(kept, _mm_set1_epi16(0x0120));
  return _mm_or_si128(_mm_slli_epi16(fields, 3), _mm_srli_epi16(hi, 3));
}

}  // namespace

// 16 pixels per step: 48 bytes are loaded before 32 are stored, and a step's stores end before
// the next step's source begins, so converting in place (dst == src) is exact.
void Conv888To555Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i lo0, hi0, lo1, hi1;
    Gather16(src + 3 * i, &lo0, &hi0, &lo1, &hi1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), Pack555(lo0, hi0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), Pack555(lo1, hi1));
  }
  Conv888To555Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv888To565Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i lo0, hi0, lo1, hi1;
    Gather16(src + 3 * i, &lo0, &hi0, &lo1, &hi1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), Pack565(lo0, hi0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), Pack565(lo1, hi1));
  }
  Conv888To565Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv555To888Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) Widen16<false>(src + 2 * i, dst + 3 * i);
  Conv555To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

void Conv565To888Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) Widen16<true>(src + 2 * i, dst + 3 * i);
  Conv565To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

}  // namespace z32

// SSE2 rows of the pixel format conversions.
#include <emmintrin.h>

#include "mem/convert_rows.h"

namespace z32 {

// The top field and the upper five middle bits move down by one; 8 pixels per step, loaded
// before stored, so dst == src is exact.
void Conv565To555Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i upper = _mm_set1_epi16(static_cast<short>(0xFFC0)), low = _mm_set1_epi16(0x1F);
  size_t i = 0;
  // Unrolled: one step is too short to hide the loop's own instructions.
#pragma GCC unroll 4
  for (; i + 8 <= count; i += 8) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(dst + 2 * i),
        _mm_or_si128(_mm_srli_epi16(_mm_and_si128(w, upper), 1), _mm_and_si128(w, low)));
  }
  Conv565To555Row_C(src + 2 * i, dst + 2 * i, count - i);
}

namespace {

// The four 3-byte pixels in the low 12 bytes of r, one per 32-bit lane (byte 0 lowest; the top
// byte of each lane is the next pixel's byte 0 or junk).
inline __m128i Spread4(__m128i r) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(r, _mm_srli_si128(r, 3)),
                            _mm_unpacklo_epi32(_mm_srli_si128(r, 6), _mm_srli_si128(r, 9)));
}

inline __m128i Pack555(__m128i d) {
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(d, 7), _mm_set1_epi32(0x7C00)),
                                   _mm_and_si128(_mm_srli_epi32(d, 6), _mm_set1_epi32(0x03E0))),
                      _mm_and_si128(_mm_srli_epi32(d, 19), _mm_set1_epi32(0x001F)));
}

inline __m128i Pack565(__m128i d) {
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(d, 8), _mm_set1_epi32(0xF800)),
                                   _mm_and_si128(_mm_srli_epi32(d, 5), _mm_set1_epi32(0x07E0))),
                      _mm_and_si128(_mm_srli_epi32(d, 19), _mm_set1_epi32(0x001F)));
}

// Eight pixels per step from 24 bytes: pixels 4-7 are loaded from byte 8 on, so nothing after
// the step's source is read. The source is loaded before the 16 bytes are stored, and a step's
// stores end before the next step's source begins, so converting in place (dst == src) is exact.
template <bool k565>
void Narrow(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint8_t* s = src + 3 * i;
    const __m128i lo = Spread4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m128i hi =
        Spread4(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), 4));
    __m128i words;
    if constexpr (k565) {
      // The signed pack is exact once the words are moved into its range and back.
      const __m128i bias = _mm_set1_epi32(0x8000);
      words = _mm_xor_si128(
          _mm_packs_epi32(_mm_sub_epi32(Pack565(lo), bias), _mm_sub_epi32(Pack565(hi), bias)),
          _mm_set1_epi16(static_cast<short>(0x8000)));
    } else {
      words = _mm_packs_epi32(Pack555(lo), Pack555(hi));  // at most 0x7FFF: no saturation
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), words);
  }
  if constexpr (k565) {
    Conv888To565Row_C(src + 3 * i, dst + 2 * i, count - i);
  } else {
    Conv888To555Row_C(src + 3 * i, dst + 2 * i, count - i);
  }
}

}  // namespace

void Conv888To555Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  Narrow<false>(src, dst, count);
}

void Conv888To565Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  Narrow<true>(src, dst, count);
}

namespace {

// Four words (zero-extended in 32-bit lanes) widened to 3-byte pixels in the low three bytes of
// each lane, the ones below the fields included.
template <bool k565>
inline __m128i WidenLanes(__m128i d) {
  const __m128i top = _mm_and_si128(_mm_srli_epi32(d, k565 ? 8 : 7), _mm_set1_epi32(0xF8));
  const __m128i mid =
      _mm_and_si128(_mm_slli_epi32(d, k565 ? 5 : 6), _mm_set1_epi32(k565 ? 0xFC00 : 0xF800));
  const __m128i bottom = _mm_and_si128(_mm_slli_epi32(d, 19), _mm_set1_epi32(0xF80000));
  return _mm_or_si128(_mm_or_si128(top, mid),
                      _mm_or_si128(bottom, _mm_set1_epi32(k565 ? 0x070307 : 0x070707)));
}

// The four 3-byte pixels of p (one per 32-bit lane, top byte 0) as 12 bytes from byte 0 on,
// bytes 12-15 zero: each odd lane moves down by one byte onto its even neighbour, then the
// upper six bytes move down by two.
inline __m128i Pack12(__m128i p) {
  const __m128i q = _mm_or_si128(
      _mm_and_si128(p, _mm_set_epi32(0, -1, 0, -1)),
      _mm_and_si128(_mm_srli_epi64(p, 8),
                    _mm_set_epi32(0xFFFF, 0xFF000000, 0xFFFF, static_cast<int>(0xFF000000))));
  return _mm_or_si128(_mm_move_epi64(q), _mm_slli_si128(_mm_srli_si128(q, 8), 6));
}

// 16 pixels per step, four 12-byte groups joined into three 16-byte stores.
template <bool k565>
void Widen(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i g[4];
    for (int h = 0; h < 2; ++h) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16 * h));
      g[2 * h] = Pack12(WidenLanes<k565>(_mm_unpacklo_epi16(w, zero)));
      g[2 * h + 1] = Pack12(WidenLanes<k565>(_mm_unpackhi_epi16(w, zero)));
    }
    uint8_t* out = dst + 3 * i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(g[0], _mm_slli_si128(g[1], 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(g[1], 4), _mm_slli_si128(g[2], 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(g[2], 8), _mm_slli_si128(g[3], 4)));
  }
  if constexpr (k565) {
    Conv565To888Row_C(src + 2 * i, dst + 3 * i, count - i);
  } else {
    Conv555To888Row_C(src + 2 * i, dst + 3 * i, count - i);
  }
}

}  // namespace

void Conv555To888Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  Widen<false>(src, dst, count);
}

void Conv565To888Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  Widen<true>(src, dst, count);
}

}  // namespace z32

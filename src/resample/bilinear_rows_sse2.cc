// SSE2 rows of planned bilinear scaling: samples gathered byte by byte, interpolated eight
// bytes at a time in 16-bit lanes.
#include <emmintrin.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// Every product below is floored by 2^16 with an unsigned 16-bit weight w: the signed high
// multiply floors t * (w - 65536) for w >= 0x8000, so adding t back there gives t * w >> 16.
// With t the doubled horizontal or vertical term, or the quadrupled cross term, that is each
// term's own shift by 15 or 14; every value stays within 16 bits.

// The samples of one chunk's 16 bytes: a and b from the upper row, c and d from the lower.
struct Samples {
  alignas(16) uint8_t a[kBilinearChunk];
  alignas(16) uint8_t b[kBilinearChunk];
  alignas(16) uint8_t c[kBilinearChunk];
  alignas(16) uint8_t d[kBilinearChunk];
};

void GatherBytes(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, size_t chunk,
                 Samples* s) {
  const size_t bpp = plan.bpp;
  const size_t first = chunk * kBilinearChunk;
  size_t x = first / bpp;
  size_t k = first % bpp;
  for (size_t n = 0; n < kBilinearChunk; ++n) {
    const size_t at = static_cast<size_t>(plan.col_index[x]) * bpp + k;
    s->a[n] = row_a[at];
    s->b[n] = row_a[at + bpp];
    s->c[n] = row_c[at];
    s->d[n] = row_c[at + bpp];
    if (++k == bpp) {
      k = 0;
      ++x;
    }
  }
}

// The weight's product term: t * w >> 16 for an unsigned w.
__m128i Weighted(__m128i t, __m128i w, __m128i w_high) {
  return _mm_add_epi16(_mm_mulhi_epi16(t, w), _mm_and_si128(t, w_high));
}

// The three terms of eight bytes from their samples (16-bit lanes) and fractions fx.
void Terms(__m128i a, __m128i b, __m128i c, __m128i d, __m128i fx, __m128i* base, __m128i* vertical,
           __m128i* cross) {
  const __m128i even = _mm_set1_epi16(~1);
  const __m128i fours = _mm_set1_epi16(~3);
  const __m128i ab = _mm_sub_epi16(b, a);
  // Halving floors, so twice the halved difference is the difference with its low bit cleared.
  const __m128i horizontal = _mm_and_si128(ab, even);
  *base = _mm_add_epi16(a, Weighted(horizontal, fx, _mm_srai_epi16(fx, 15)));
  *vertical = _mm_and_si128(_mm_sub_epi16(c, a), even);
  *cross = _mm_and_si128(_mm_sub_epi16(_mm_sub_epi16(d, c), ab), fours);
}

// Eight interpolated values, before the clamp, from the terms.
__m128i Combine(__m128i base, __m128i vertical, __m128i cross, __m128i fx, __m128i fy,
                __m128i fy_high) {
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m128i fxy = _mm_mulhi_epu16(fx, fy);
  const __m128i sum = _mm_add_epi16(base, Weighted(vertical, fy, fy_high));
  return _mm_add_epi16(sum, Weighted(cross, fxy, _mm_srai_epi16(fxy, 15)));
}

__m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

}  // namespace

void BilinearComputeRow_SSE2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fy16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
  const __m128i fy_high = _mm_set1_epi16(fy >= 0x8000 ? -1 : 0);
  Samples s;
  for (size_t i = 0; i < plan.chunks; ++i) {
    GatherBytes(row_a, row_c, plan, i, &s);
    const __m128i a = Load(s.a), b = Load(s.b), c = Load(s.c), d = Load(s.d);
    const uint16_t* fx = plan.fx + i * kBilinearChunk;
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
      const __m128i fxh = Load(fx + 8 * half);
      __m128i base, vertical, cross;
      if (half == 0) {
        Terms(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
              _mm_unpacklo_epi8(d, zero), fxh, &base, &vertical, &cross);
      } else {
        Terms(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
              _mm_unpackhi_epi8(d, zero), fxh, &base, &vertical, &cross);
      }
      if (terms) {
        int16_t* kept = terms + i * kBilinearTermsPerChunk + 8 * half;
        Store(kept, base);
        Store(kept + kBilinearChunk, vertical);
        Store(kept + 2 * kBilinearChunk, cross);
      }
      out[half] = Combine(base, vertical, cross, fxh, fy16, fy_high);
    }
    // The unsigned saturating pack is the clamp to 0 to 255.
    Store(dst + i * kBilinearChunk, _mm_packus_epi16(out[0], out[1]));
  }
}

void BilinearCachedRow_SSE2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst) {
  const __m128i fy16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
  const __m128i fy_high = _mm_set1_epi16(fy >= 0x8000 ? -1 : 0);
  for (size_t i = 0; i < plan.chunks; ++i) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    const uint16_t* fx = plan.fx + i * kBilinearChunk;
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
      out[half] =
          Combine(Load(kept + 8 * half), Load(kept + kBilinearChunk + 8 * half),
                  Load(kept + 2 * kBilinearChunk + 8 * half), Load(fx + 8 * half), fy16, fy_high);
    }
    Store(dst + i * kBilinearChunk, _mm_packus_epi16(out[0], out[1]));
  }
}

}  // namespace z32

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

__m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The samples of one chunk's 16 bytes: a and b from the upper row, c and d from the lower.
// The plan's fields are passed as values, so that no store of a row can be taken to change
// them and the loops keep them in registers.
void GatherBytes(const uint8_t* row_a, const uint8_t* row_c, const int32_t* col_index, size_t bpp,
                 size_t chunk, uint8_t (*bytes)[kBilinearChunk]) {
  const size_t first = chunk * kBilinearChunk;
  size_t x = first / bpp;
  size_t k = first % bpp;
  for (size_t n = 0; n < kBilinearChunk; ++n) {
    const size_t at = static_cast<size_t>(col_index[x]) * bpp + k;
    bytes[0][n] = row_a[at];
    bytes[1][n] = row_a[at + bpp];
    bytes[2][n] = row_c[at];
    bytes[3][n] = row_c[at + bpp];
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

// Rows fall in three kinds by fy. At 0 only the base and the horizontal term remain. Below half
// a pixel the corner weight fx * fy >> 16 stays below 0x8000 as well, so neither high multiply
// needs its correction; from half a pixel on the vertical one always does, the corner one where
// fxy reaches 0x8000.
enum FyKind { kFyZero, kFyLow, kFyHigh };

// Eight interpolated values, before the clamp, from the terms.
template <int kKind>
__m128i Combine(__m128i base, __m128i vertical, __m128i cross, __m128i fx, __m128i fy) {
  if (kKind == kFyZero) return base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m128i fxy = _mm_mulhi_epu16(fx, fy);
  const __m128i sum = _mm_add_epi16(base, _mm_mulhi_epi16(vertical, fy));
  if (kKind == kFyLow) return _mm_add_epi16(sum, _mm_mulhi_epi16(cross, fxy));
  return _mm_add_epi16(_mm_add_epi16(sum, vertical), Weighted(cross, fxy, _mm_srai_epi16(fxy, 15)));
}

// The three terms of eight bytes from their samples (16-bit lanes) and fractions fx, kept at
// kept when kKeep, and the interpolated values.
template <int kKind, bool kKeep>
__m128i Interpolate(__m128i a, __m128i b, __m128i c, __m128i d, __m128i fx, __m128i fy,
                    int16_t* kept) {
  const __m128i even = _mm_set1_epi16(~1);
  const __m128i fours = _mm_set1_epi16(~3);
  const __m128i ab = _mm_sub_epi16(b, a);
  // Halving floors, so twice the halved difference is the difference with its low bit cleared;
  // four times the quartered cross term has its two low bits cleared.
  const __m128i horizontal = _mm_and_si128(ab, even);
  const __m128i base = _mm_add_epi16(a, Weighted(horizontal, fx, _mm_srai_epi16(fx, 15)));
  const __m128i vertical = _mm_and_si128(_mm_sub_epi16(c, a), even);
  const __m128i cross = _mm_and_si128(_mm_sub_epi16(_mm_sub_epi16(d, c), ab), fours);
  if (kKeep) {
    Store(kept, base);
    Store(kept + kBilinearChunk, vertical);
    Store(kept + 2 * kBilinearChunk, cross);
  }
  return Combine<kKind>(base, vertical, cross, fx, fy);
}

template <int kKind, bool kKeep>
void ComputeChunks(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, __m128i fy,
                   uint8_t* dst, int16_t* terms) {
  const __m128i zero = _mm_setzero_si128();
  const size_t chunks = plan.chunks;
  const size_t bpp = plan.bpp;
  const uint16_t* fxs = plan.fx;
  const int32_t* col_index = plan.col_index;
  const size_t first_chunk = plan.first_chunk;
  alignas(16) uint8_t bytes[4][kBilinearChunk];
  for (size_t i = 0; i < chunks; ++i) {
    GatherBytes(row_a, row_c, col_index, bpp, first_chunk + i, bytes);
    const __m128i a = Load(bytes[0]), b = Load(bytes[1]), c = Load(bytes[2]), d = Load(bytes[3]);
    const uint16_t* fx = fxs + i * kBilinearChunk;
    int16_t* kept = kKeep ? terms + i * kBilinearTermsPerChunk : nullptr;
    const __m128i low = Interpolate<kKind, kKeep>(
        _mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
        _mm_unpacklo_epi8(d, zero), Load(fx), fy, kept);
    const __m128i high = Interpolate<kKind, kKeep>(
        _mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero),
        _mm_unpackhi_epi8(d, zero), Load(fx + 8), fy, kKeep ? kept + 8 : nullptr);
    // The unsigned saturating pack is the clamp to 0 to 255.
    Store(dst + i * kBilinearChunk, _mm_packus_epi16(low, high));
  }
}

template <int kKind>
void CachedChunks(const int16_t* terms, const BilinearPlan& plan, __m128i fy, uint8_t* dst) {
  const size_t chunks = plan.chunks;
  const uint16_t* fxs = plan.fx;
  for (size_t i = 0; i < chunks; ++i) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    const uint16_t* fx = fxs + i * kBilinearChunk;
    const __m128i low = Combine<kKind>(Load(kept), Load(kept + kBilinearChunk),
                                       Load(kept + 2 * kBilinearChunk), Load(fx), fy);
    const __m128i high = Combine<kKind>(Load(kept + 8), Load(kept + kBilinearChunk + 8),
                                        Load(kept + 2 * kBilinearChunk + 8), Load(fx + 8), fy);
    Store(dst + i * kBilinearChunk, _mm_packus_epi16(low, high));
  }
}

__m128i Fy(int32_t fy) {
  return _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
}

}  // namespace

void BilinearComputeRow_SSE2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms) {
  const __m128i f = Fy(fy);
  if (terms) {
    if (fy == 0) {
      ComputeChunks<kFyZero, true>(row_a, row_c, plan, f, dst, terms);
    } else if (fy < 0x8000) {
      ComputeChunks<kFyLow, true>(row_a, row_c, plan, f, dst, terms);
    } else {
      ComputeChunks<kFyHigh, true>(row_a, row_c, plan, f, dst, terms);
    }
  } else if (fy == 0) {
    ComputeChunks<kFyZero, false>(row_a, row_c, plan, f, dst, terms);
  } else if (fy < 0x8000) {
    ComputeChunks<kFyLow, false>(row_a, row_c, plan, f, dst, terms);
  } else {
    ComputeChunks<kFyHigh, false>(row_a, row_c, plan, f, dst, terms);
  }
}

void BilinearCachedRow_SSE2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst) {
  const __m128i f = Fy(fy);
  if (fy == 0) {
    CachedChunks<kFyZero>(terms, plan, f, dst);
  } else if (fy < 0x8000) {
    CachedChunks<kFyLow>(terms, plan, f, dst);
  } else {
    CachedChunks<kFyHigh>(terms, plan, f, dst);
  }
}

}  // namespace z32

// AVX2 rows of planned bilinear scaling: samples gathered by byte shuffles from windows of the
// source rows, interpolated sixteen bytes at a time in 16-bit lanes.
#include <immintrin.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// Every product below is floored by 2^16 with an unsigned 16-bit weight w: the signed high
// multiply floors t * (w - 65536) for w >= 0x8000, so adding t back there gives t * w >> 16.

__m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
__m256i Load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
void Store256(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The samples of one chunk's 16 bytes, widened to 16-bit lanes: a and b from the upper row, c
// and d from the lower.
struct Samples {
  __m256i a, b, c, d;
};

void GatherBytes(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, size_t chunk,
                 Samples* s) {
  alignas(16) uint8_t bytes[4][kBilinearChunk];
  const size_t bpp = plan.bpp;
  const size_t first = chunk * kBilinearChunk;
  size_t x = first / bpp;
  size_t k = first % bpp;
  for (size_t n = 0; n < kBilinearChunk; ++n) {
    const size_t at = static_cast<size_t>(plan.col_index[x]) * bpp + k;
    bytes[0][n] = row_a[at];
    bytes[1][n] = row_a[at + bpp];
    bytes[2][n] = row_c[at];
    bytes[3][n] = row_c[at + bpp];
    if (++k == bpp) {
      k = 0;
      ++x;
    }
  }
  s->a = _mm256_cvtepu8_epi16(Load(bytes[0]));
  s->b = _mm256_cvtepu8_epi16(Load(bytes[1]));
  s->c = _mm256_cvtepu8_epi16(Load(bytes[2]));
  s->d = _mm256_cvtepu8_epi16(Load(bytes[3]));
}

void Gather(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, size_t chunk,
            Samples* s) {
  const BilinearChunk& ch = plan.chunk[chunk];
  const uint8_t* a = row_a + ch.base;
  const uint8_t* c = row_c + ch.base;
  const size_t bpp = plan.bpp;
  const __m128i first = Load(ch.mask);
  if (ch.gather == kGatherOneWindow) {
    s->a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Load(a), first));
    s->b = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Load(a + bpp), first));
    s->c = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Load(c), first));
    s->d = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Load(c + bpp), first));
  } else if (ch.gather == kGatherTwoWindows) {
    // A mask byte of 0x80 gives 0, so each byte comes from the one window that holds it.
    const __m128i second = Load(ch.mask + kBilinearChunk);
    s->a = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_shuffle_epi8(Load(a), first), _mm_shuffle_epi8(Load(a + 16), second)));
    s->b = _mm256_cvtepu8_epi16(_mm_or_si128(_mm_shuffle_epi8(Load(a + bpp), first),
                                             _mm_shuffle_epi8(Load(a + bpp + 16), second)));
    s->c = _mm256_cvtepu8_epi16(
        _mm_or_si128(_mm_shuffle_epi8(Load(c), first), _mm_shuffle_epi8(Load(c + 16), second)));
    s->d = _mm256_cvtepu8_epi16(_mm_or_si128(_mm_shuffle_epi8(Load(c + bpp), first),
                                             _mm_shuffle_epi8(Load(c + bpp + 16), second)));
  } else {
    GatherBytes(row_a, row_c, plan, chunk, s);
  }
}

// The weight's product term: t * w >> 16 for an unsigned w.
__m256i Weighted(__m256i t, __m256i w, __m256i w_high) {
  return _mm256_add_epi16(_mm256_mulhi_epi16(t, w), _mm256_and_si256(t, w_high));
}

// Sixteen interpolated values, before the clamp, from the terms.
__m256i Combine(__m256i base, __m256i vertical, __m256i cross, __m256i fx, __m256i fy,
                __m256i fy_high) {
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m256i fxy = _mm256_mulhi_epu16(fx, fy);
  const __m256i sum = _mm256_add_epi16(base, Weighted(vertical, fy, fy_high));
  return _mm256_add_epi16(sum, Weighted(cross, fxy, _mm256_srai_epi16(fxy, 15)));
}

// The unsigned saturating pack is the clamp to 0 to 255; the pack works within each 128-bit
// half, so the two halves are packed together.
void StoreBytes(uint8_t* dst, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

}  // namespace

void BilinearComputeRow_AVX2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms) {
  const __m256i fy16 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
  const __m256i fy_high = _mm256_set1_epi16(fy >= 0x8000 ? -1 : 0);
  const __m256i even = _mm256_set1_epi16(~1);
  const __m256i fours = _mm256_set1_epi16(~3);
  for (size_t i = 0; i < plan.chunks; ++i) {
    Samples s;
    Gather(row_a, row_c, plan, i, &s);
    const __m256i fx = Load256(plan.fx + i * kBilinearChunk);
    const __m256i ab = _mm256_sub_epi16(s.b, s.a);
    // Halving floors, so twice the halved difference is the difference with its low bit
    // cleared; four times the quartered cross term has its two low bits cleared.
    const __m256i horizontal = _mm256_and_si256(ab, even);
    const __m256i base = _mm256_add_epi16(s.a, Weighted(horizontal, fx, _mm256_srai_epi16(fx, 15)));
    const __m256i vertical = _mm256_and_si256(_mm256_sub_epi16(s.c, s.a), even);
    const __m256i cross = _mm256_and_si256(_mm256_sub_epi16(_mm256_sub_epi16(s.d, s.c), ab), fours);
    if (terms) {
      int16_t* kept = terms + i * kBilinearTermsPerChunk;
      Store256(kept, base);
      Store256(kept + kBilinearChunk, vertical);
      Store256(kept + 2 * kBilinearChunk, cross);
    }
    StoreBytes(dst + i * kBilinearChunk, Combine(base, vertical, cross, fx, fy16, fy_high));
  }
}

void BilinearCachedRow_AVX2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst) {
  const __m256i fy16 = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
  const __m256i fy_high = _mm256_set1_epi16(fy >= 0x8000 ? -1 : 0);
  for (size_t i = 0; i < plan.chunks; ++i) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    StoreBytes(
        dst + i * kBilinearChunk,
        Combine(Load256(kept), Load256(kept + kBilinearChunk), Load256(kept + 2 * kBilinearChunk),
                Load256(plan.fx + i * kBilinearChunk), fy16, fy_high));
  }
}

}  // namespace z32

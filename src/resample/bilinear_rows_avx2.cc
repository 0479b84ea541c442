// AVX2 rows of planned bilinear scaling: samples gathered by byte shuffles from windows of the
// source rows, interpolated sixteen bytes at a time in 16-bit lanes.
#include <immintrin.h>

#include "resample/resample_rows.h"

// In 32-bit code, with eight vector and seven general registers, GCC's generic tuning allots
// registers in the chunk loops so that more of each chunk's values are reloaded from the stack;
// tuned for a common AVX2 processor, the same loops ran 5 to 10% faster.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("tune=skylake")
#endif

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

// The plan's fields are passed as values, so that no store of a row can be taken to change
// them and the loops keep them in registers.
__attribute__((noinline)) void GatherBytes(const uint8_t* row_a, const uint8_t* row_c,
                                           const int32_t* col_index, size_t bpp, size_t chunk,
                                           Samples* s) {
  alignas(16) uint8_t bytes[4][kBilinearChunk];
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
  s->a = _mm256_cvtepu8_epi16(Load(bytes[0]));
  s->b = _mm256_cvtepu8_epi16(Load(bytes[1]));
  s->c = _mm256_cvtepu8_epi16(Load(bytes[2]));
  s->d = _mm256_cvtepu8_epi16(Load(bytes[3]));
}

// A window of 16 bytes in both halves, shuffled into 16 lanes: bytes 0 to 7 of the chunk by
// the lower half of the mask, 8 to 15 by the upper.
__m256i FromWindow(const uint8_t* p, __m256i mask) {
  return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(Load(p)), mask);
}

// The window at p in the lower half and the one at p + high in the upper, shuffled into 16
// lanes.
__m256i FromHalves(const uint8_t* p, ptrdiff_t high, __m256i mask) {
  return _mm256_shuffle_epi8(
      _mm256_inserti128_si256(_mm256_castsi128_si256(Load(p)), Load(p + high), 1), mask);
}

// The samples of a chunk. Window gathers stay in registers; chunks whose columns spread too far
// for them are gathered byte by byte, out of the main loop.
__attribute__((always_inline)) inline void Gather(const uint8_t* row_a, const uint8_t* row_c,
                                                  const BilinearChunk& ch, const int32_t* col_index,
                                                  size_t bpp, size_t chunk, Samples* s) {
  const uint8_t* a = row_a + ch.base;
  const uint8_t* c = row_c + ch.base;
  if (ch.gather == kGatherOneWindow) {
    const __m256i first = Load256(ch.mask[0]);
    s->a = FromWindow(a, first);
    s->b = FromWindow(a + bpp, first);
    s->c = FromWindow(c, first);
    s->d = FromWindow(c + bpp, first);
  } else if (kBilinearWideWindows && ch.gather == kGatherWideWindow) {
    // Each half of the lanes shuffles its own half of the window.
    const __m256i first = Load256(ch.mask[0]);
    s->a = _mm256_shuffle_epi8(Load256(a), first);
    s->b = _mm256_shuffle_epi8(Load256(a + bpp), first);
    s->c = _mm256_shuffle_epi8(Load256(c), first);
    s->d = _mm256_shuffle_epi8(Load256(c + bpp), first);
  } else if (ch.gather == kGatherHalfWindows) {
    // Each half of the lanes shuffles its own window.
    const __m256i first = Load256(ch.mask[0]);
    const ptrdiff_t high = ch.base_high - ch.base;
    s->a = FromHalves(a, high, first);
    s->b = FromHalves(a + bpp, high, first);
    s->c = FromHalves(c, high, first);
    s->d = FromHalves(c + bpp, high, first);
  } else if (ch.gather == kGatherTwoWindows) {
    // A mask byte of 0x80 gives 0, so each byte comes from the one window that holds it.
    const __m256i first = Load256(ch.mask[0]);
    const __m256i second = Load256(ch.mask[1]);
    s->a = _mm256_or_si256(FromWindow(a, first), FromWindow(a + 16, second));
    s->b = _mm256_or_si256(FromWindow(a + bpp, first), FromWindow(a + bpp + 16, second));
    s->c = _mm256_or_si256(FromWindow(c, first), FromWindow(c + 16, second));
    s->d = _mm256_or_si256(FromWindow(c + bpp, first), FromWindow(c + bpp + 16, second));
  } else {
    GatherBytes(row_a, row_c, col_index, bpp, chunk, s);
  }
}

// Twice the halved difference t >> 1, and four times the quartered cross term t >> 2: t with its
// low bit, or its two low bits, cleared.
__m256i Twice(__m256i t) {
  return _mm256_and_si256(t, _mm256_set1_epi16(~1));
}
__m256i FourTimes(__m256i t) {
  return _mm256_and_si256(t, _mm256_set1_epi16(~3));
}

// The weight's product term: t * w >> 16 for an unsigned w.
__m256i Weighted(__m256i t, __m256i w, __m256i w_high) {
  return _mm256_add_epi16(_mm256_mulhi_epi16(t, w), _mm256_and_si256(t, w_high));
}

// Rows fall in three kinds by fy. At 0 only the base and the horizontal term remain. Below half
// a pixel the corner weight fx * fy >> 16 stays below 0x8000 as well, so neither high multiply
// needs its correction; from half a pixel on the vertical one always does, the corner one where
// fxy reaches 0x8000.
enum FyKind { kFyZero, kFyLow, kFyHigh };

template <int kKind>
__m256i Combine(__m256i base, __m256i vertical, __m256i cross, __m256i fx, __m256i fy) {
  if (kKind == kFyZero) return base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m256i fxy = _mm256_mulhi_epu16(fx, fy);
  const __m256i sum = _mm256_add_epi16(base, _mm256_mulhi_epi16(vertical, fy));
  if (kKind == kFyLow) return _mm256_add_epi16(sum, _mm256_mulhi_epi16(cross, fxy));
  return _mm256_add_epi16(_mm256_add_epi16(sum, vertical),
                          Weighted(cross, fxy, _mm256_srai_epi16(fxy, 15)));
}

// The unsigned saturating pack is the clamp to 0 to 255; the pack works within each 128-bit
// half, so the two halves are packed together.
void StoreBytes(uint8_t* dst, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Two chunks' values packed into 32 bytes: the pack works within each 128-bit half, so the
// 64-bit quarters come out as chunk 0 low, chunk 1 low, chunk 0 high, chunk 1 high.
void StorePair(uint8_t* dst, __m256i first, __m256i second) {
  Store256(dst, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
}

template <int kKind, bool kKeep>
void ComputeChunks(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, __m256i fy,
                   uint8_t* dst, int16_t* terms) {
  const size_t chunks = plan.chunks;
  const size_t bpp = plan.bpp;
  const BilinearChunk* chunk = plan.chunk;
  const uint16_t* fxs = plan.fx;
  const int32_t* col_index = plan.col_index;
  const size_t first_chunk = plan.first_chunk;
  auto values = [&](size_t i) {
    Samples s;
    Gather(row_a, row_c, chunk[i], col_index, bpp, first_chunk + i, &s);
    const __m256i fx = Load256(fxs + i * kBilinearChunk);
    const __m256i ab = _mm256_sub_epi16(s.b, s.a);
    const __m256i horizontal = Twice(ab);
    const __m256i base = _mm256_add_epi16(s.a, Weighted(horizontal, fx, _mm256_srai_epi16(fx, 15)));
    const __m256i vertical = Twice(_mm256_sub_epi16(s.c, s.a));
    const __m256i cross = FourTimes(_mm256_sub_epi16(_mm256_sub_epi16(s.d, s.c), ab));
    if (kKeep) {
      int16_t* kept = terms + i * kBilinearTermsPerChunk;
      Store256(kept, base);
      Store256(kept + kBilinearChunk, vertical);
      Store256(kept + 2 * kBilinearChunk, cross);
    }
    return Combine<kKind>(base, vertical, cross, fx, fy);
  };
  size_t i = 0;
  for (; i + 2 <= chunks; i += 2) {
    const __m256i first = values(i);
    StorePair(dst + i * kBilinearChunk, first, values(i + 1));
  }
  if (i < chunks) StoreBytes(dst + i * kBilinearChunk, values(i));
}

template <int kKind>
void CachedChunks(const int16_t* terms, const BilinearPlan& plan, __m256i fy, uint8_t* dst) {
  const size_t chunks = plan.chunks;
  const uint16_t* fxs = plan.fx;
  auto values = [&](size_t i) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    return Combine<kKind>(Load256(kept), Load256(kept + kBilinearChunk),
                          Load256(kept + 2 * kBilinearChunk), Load256(fxs + i * kBilinearChunk),
                          fy);
  };
  size_t i = 0;
  for (; i + 2 <= chunks; i += 2) {
    const __m256i first = values(i);
    StorePair(dst + i * kBilinearChunk, first, values(i + 1));
  }
  if (i < chunks) StoreBytes(dst + i * kBilinearChunk, values(i));
}

__m256i Fy(int32_t fy) {
  return _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
}

}  // namespace

void BilinearComputeRow_AVX2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms) {
  const __m256i f = Fy(fy);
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

void BilinearCachedRow_AVX2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst) {
  const __m256i f = Fy(fy);
  if (fy == 0) {
    CachedChunks<kFyZero>(terms, plan, f, dst);
  } else if (fy < 0x8000) {
    CachedChunks<kFyLow>(terms, plan, f, dst);
  } else {
    CachedChunks<kFyHigh>(terms, plan, f, dst);
  }
}

}  // namespace z32

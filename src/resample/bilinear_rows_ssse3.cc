// SSSE3 computing row of planned bilinear scaling: samples shuffled from windows of the source
// rows straight into 16-bit lanes, interpolated eight bytes at a time.
#include <tmmintrin.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// Every product below is floored by 2^16 with an unsigned 16-bit weight w: the signed high
// multiply floors t * (w - 65536) for w >= 0x8000, so adding t back there gives t * w >> 16.

__m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The samples of one chunk's 16 bytes in 16-bit lanes, bytes 0 to 7 in [0] and 8 to 15 in [1]:
// a and b from the upper row, c and d from the lower.
struct Samples {
  __m128i a[2], b[2], c[2], d[2];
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
  const __m128i zero = _mm_setzero_si128();
  __m128i* out[4] = {s->a, s->b, s->c, s->d};
  for (int i = 0; i < 4; ++i) {
    const __m128i v = Load(bytes[i]);
    out[i][0] = _mm_unpacklo_epi8(v, zero);
    out[i][1] = _mm_unpackhi_epi8(v, zero);
  }
}

// One sample's lanes from the window at p; with second, also from the next 16 bytes. A mask
// byte of 0x80 gives 0, so each byte comes from the one window that holds it.
__attribute__((always_inline)) inline void FromWindow(const uint8_t* p, const __m128i* first,
                                                      __m128i* out) {
  const __m128i w = Load(p);
  out[0] = _mm_shuffle_epi8(w, first[0]);
  out[1] = _mm_shuffle_epi8(w, first[1]);
}
__attribute__((always_inline)) inline void FromHalves(const uint8_t* p, ptrdiff_t high,
                                                      const __m128i* first, __m128i* out) {
  out[0] = _mm_shuffle_epi8(Load(p), first[0]);
  out[1] = _mm_shuffle_epi8(Load(p + high), first[1]);
}
__attribute__((always_inline)) inline void FromWindows(const uint8_t* p, const __m128i* first,
                                                       const __m128i* second, __m128i* out) {
  const __m128i w = Load(p);
  const __m128i v = Load(p + 16);
  out[0] = _mm_or_si128(_mm_shuffle_epi8(w, first[0]), _mm_shuffle_epi8(v, second[0]));
  out[1] = _mm_or_si128(_mm_shuffle_epi8(w, first[1]), _mm_shuffle_epi8(v, second[1]));
}

// Window gathers stay in registers; chunks whose columns spread too far for them are gathered
// byte by byte, out of the main loop.
__attribute__((always_inline)) inline void Gather(const uint8_t* row_a, const uint8_t* row_c,
                                                  const BilinearChunk& ch, const int32_t* col_index,
                                                  size_t bpp, size_t chunk, Samples* s) {
  const uint8_t* a = row_a + ch.base;
  const uint8_t* c = row_c + ch.base;
  const __m128i first[2] = {Load(ch.mask[0]), Load(ch.mask[0] + 16)};
  if (ch.gather == kGatherOneWindow) {
    FromWindow(a, first, s->a);
    FromWindow(a + bpp, first, s->b);
    FromWindow(c, first, s->c);
    FromWindow(c + bpp, first, s->d);
  } else if (ch.gather == kGatherHalfWindows ||
             (kBilinearWideWindows && ch.gather == kGatherWideWindow)) {
    // Each half of the chunk shuffles its own window; a wide window's are 16 bytes apart.
    const ptrdiff_t high = ch.base_high - ch.base;
    FromHalves(a, high, first, s->a);
    FromHalves(a + bpp, high, first, s->b);
    FromHalves(c, high, first, s->c);
    FromHalves(c + bpp, high, first, s->d);
  } else if (ch.gather == kGatherTwoWindows) {
    const __m128i second[2] = {Load(ch.mask[1]), Load(ch.mask[1] + 16)};
    FromWindows(a, first, second, s->a);
    FromWindows(a + bpp, first, second, s->b);
    FromWindows(c, first, second, s->c);
    FromWindows(c + bpp, first, second, s->d);
  } else {
    GatherBytes(row_a, row_c, col_index, bpp, chunk, s);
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

// Eight interpolated values, before the clamp, from their samples (16-bit lanes); keeps the
// terms at kept when kKeep.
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
  if (kKind == kFyZero) return base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m128i fxy = _mm_mulhi_epu16(fx, fy);
  const __m128i sum = _mm_add_epi16(base, _mm_mulhi_epi16(vertical, fy));
  if (kKind == kFyLow) return _mm_add_epi16(sum, _mm_mulhi_epi16(cross, fxy));
  return _mm_add_epi16(_mm_add_epi16(sum, vertical), Weighted(cross, fxy, _mm_srai_epi16(fxy, 15)));
}

template <int kKind, bool kKeep>
void ComputeChunks(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, __m128i fy,
                   uint8_t* dst, int16_t* terms) {
  const size_t chunks = plan.chunks;
  const size_t bpp = plan.bpp;
  const BilinearChunk* chunk = plan.chunk;
  const uint16_t* fxs = plan.fx;
  const int32_t* col_index = plan.col_index;
  const size_t first_chunk = plan.first_chunk;
  for (size_t i = 0; i < chunks; ++i) {
    Samples s;
    Gather(row_a, row_c, chunk[i], col_index, bpp, first_chunk + i, &s);
    const uint16_t* fx = fxs + i * kBilinearChunk;
    int16_t* kept = kKeep ? terms + i * kBilinearTermsPerChunk : nullptr;
    const __m128i low =
        Interpolate<kKind, kKeep>(s.a[0], s.b[0], s.c[0], s.d[0], Load(fx), fy, kept);
    const __m128i high = Interpolate<kKind, kKeep>(s.a[1], s.b[1], s.c[1], s.d[1], Load(fx + 8), fy,
                                                   kKeep ? kept + 8 : nullptr);
    // The unsigned saturating pack is the clamp to 0 to 255.
    Store(dst + i * kBilinearChunk, _mm_packus_epi16(low, high));
  }
}

}  // namespace

void BilinearComputeRow_SSSE3(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                              int32_t fy, uint8_t* dst, int16_t* terms) {
  const __m128i f = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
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

}  // namespace z32

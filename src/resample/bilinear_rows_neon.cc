// NEON rows of planned bilinear scaling: samples looked up from windows of the source rows
// straight into 16-bit lanes, interpolated eight bytes at a time.
#include <arm_neon.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// Every product below is t * w >> 16, floored, for an even t (the doubled horizontal and
// vertical terms, the quadrupled cross term) and a 16-bit weight w: the doubling high multiply
// of t / 2 gives it exactly, without saturating, since |t / 2| stays far below 2^15. For an
// unsigned w from 0x8000 on, the signed lane holds w - 65536, so adding t back there gives
// t * w >> 16.

// The samples of one chunk's 16 bytes in 16-bit lanes, bytes 0 to 7 in [0] and 8 to 15 in [1]:
// a and b from the upper row, c and d from the lower.
struct Samples {
  int16x8_t a[2], b[2], c[2], d[2];
};

// The plan's fields are passed as values, so that no store of a row can be taken to change
// them and the loops keep them in registers.
__attribute__((noinline)) void GatherBytes(const uint8_t* row_a, const uint8_t* row_c,
                                           const int32_t* col_index, size_t bpp, size_t chunk,
                                           Samples* s) {
  uint8_t bytes[4][kBilinearChunk];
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
  int16x8_t* out[4] = {s->a, s->b, s->c, s->d};
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t v = vld1q_u8(bytes[i]);
    out[i][0] = vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v)));
    out[i][1] = vreinterpretq_s16_u16(vmovl_high_u8(v));
  }
}

// The masks index a window's bytes into the low byte of each 16-bit lane and 0x80 into the
// high one; a table lookup gives 0 for any index past the window, as the x86 shuffle does for
// 0x80, so each byte comes from the one window that holds it.
inline int16x8_t Pick(uint8x16_t w, uint8x16_t m) {
  return vreinterpretq_s16_u8(vqtbl1q_u8(w, m));
}

__attribute__((always_inline)) inline void FromWindow(const uint8_t* p, const uint8x16_t* first,
                                                      int16x8_t* out) {
  const uint8x16_t w = vld1q_u8(p);
  out[0] = Pick(w, first[0]);
  out[1] = Pick(w, first[1]);
}
__attribute__((always_inline)) inline void FromHalves(const uint8_t* p, ptrdiff_t high,
                                                      const uint8x16_t* first, int16x8_t* out) {
  out[0] = Pick(vld1q_u8(p), first[0]);
  out[1] = Pick(vld1q_u8(p + high), first[1]);
}
__attribute__((always_inline)) inline void FromWindows(const uint8_t* p, const uint8x16_t* first,
                                                       const uint8x16_t* second, int16x8_t* out) {
  const uint8x16_t w = vld1q_u8(p);
  const uint8x16_t v = vld1q_u8(p + 16);
  out[0] = vorrq_s16(Pick(w, first[0]), Pick(v, second[0]));
  out[1] = vorrq_s16(Pick(w, first[1]), Pick(v, second[1]));
}

// Window gathers stay in registers; chunks whose columns spread too far for them are gathered
// byte by byte, out of the main loop.
__attribute__((always_inline)) inline void Gather(const uint8_t* row_a, const uint8_t* row_c,
                                                  const BilinearChunk& ch, const int32_t* col_index,
                                                  size_t bpp, size_t chunk, Samples* s) {
  const uint8_t* a = row_a + ch.base;
  const uint8_t* c = row_c + ch.base;
  const uint8x16_t first[2] = {vld1q_u8(ch.mask[0]), vld1q_u8(ch.mask[0] + 16)};
  if (ch.gather == kGatherOneWindow) {
    FromWindow(a, first, s->a);
    FromWindow(a + bpp, first, s->b);
    FromWindow(c, first, s->c);
    FromWindow(c + bpp, first, s->d);
  } else if (ch.gather == kGatherHalfWindows) {
    // Each half of the chunk looks up its own window.
    const ptrdiff_t high = ch.base_high - ch.base;
    FromHalves(a, high, first, s->a);
    FromHalves(a + bpp, high, first, s->b);
    FromHalves(c, high, first, s->c);
    FromHalves(c + bpp, high, first, s->d);
  } else if (ch.gather == kGatherTwoWindows) {
    const uint8x16_t second[2] = {vld1q_u8(ch.mask[1]), vld1q_u8(ch.mask[1] + 16)};
    FromWindows(a, first, second, s->a);
    FromWindows(a + bpp, first, second, s->b);
    FromWindows(c, first, second, s->c);
    FromWindows(c + bpp, first, second, s->d);
  } else {
    GatherBytes(row_a, row_c, col_index, bpp, chunk, s);
  }
}

// t * w >> 16 for an even t and a signed w.
inline int16x8_t High(int16x8_t t, int16x8_t w) {
  return vqdmulhq_s16(vshrq_n_s16(t, 1), w);
}

// The same for an unsigned w; w_high is all ones in the lanes where w is 0x8000 or more.
inline int16x8_t Weighted(int16x8_t t, int16x8_t w, int16x8_t w_high) {
  return vaddq_s16(High(t, w), vandq_s16(t, w_high));
}

// Rows fall in three kinds by fy. At 0 only the base and the horizontal term remain. Below half
// a pixel the corner weight fx * fy >> 16 stays below 0x8000 as well, so neither product needs
// its correction; from half a pixel on the vertical one always does, the corner one where fxy
// reaches 0x8000.
enum FyKind { kFyZero, kFyLow, kFyHigh };

// Eight interpolated values, before the clamp, from the terms.
template <int kKind>
int16x8_t Combine(int16x8_t base, int16x8_t vertical, int16x8_t cross, uint16x8_t fx,
                  uint16x8_t fy) {
  if (kKind == kFyZero) return base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const int16x8_t fxy = vreinterpretq_s16_u16(
      vuzp2q_u16(vreinterpretq_u16_u32(vmull_u16(vget_low_u16(fx), vget_low_u16(fy))),
                 vreinterpretq_u16_u32(vmull_high_u16(fx, fy))));
  const int16x8_t sum = vaddq_s16(base, High(vertical, vreinterpretq_s16_u16(fy)));
  if (kKind == kFyLow) return vaddq_s16(sum, High(cross, fxy));
  return vaddq_s16(vaddq_s16(sum, vertical), Weighted(cross, fxy, vshrq_n_s16(fxy, 15)));
}

// The three terms of eight bytes from their samples and fractions fx, kept at kept when kKeep,
// and the interpolated values.
template <int kKind, bool kKeep>
int16x8_t Interpolate(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d, uint16x8_t fx,
                      uint16x8_t fy, int16_t* kept) {
  const int16x8_t even = vdupq_n_s16(~1);
  const int16x8_t fours = vdupq_n_s16(~3);
  const int16x8_t ab = vsubq_s16(b, a);
  // Halving floors, so twice the halved difference is the difference with its low bit cleared;
  // four times the quartered cross term has its two low bits cleared.
  const int16x8_t horizontal = vandq_s16(ab, even);
  const int16x8_t sfx = vreinterpretq_s16_u16(fx);
  const int16x8_t base = vaddq_s16(a, Weighted(horizontal, sfx, vshrq_n_s16(sfx, 15)));
  const int16x8_t vertical = vandq_s16(vsubq_s16(c, a), even);
  const int16x8_t cross = vandq_s16(vsubq_s16(vsubq_s16(d, c), ab), fours);
  if (kKeep) {
    vst1q_s16(kept, base);
    vst1q_s16(kept + kBilinearChunk, vertical);
    vst1q_s16(kept + 2 * kBilinearChunk, cross);
  }
  return Combine<kKind>(base, vertical, cross, fx, fy);
}

// The unsigned saturating narrow is the clamp to 0 to 255.
inline uint8x16_t Clamp(int16x8_t low, int16x8_t high) {
  return vqmovun_high_s16(vqmovun_s16(low), high);
}

// Each kind of row has a loop of its own, out of line, which keeps the loops apart in the
// disassembly and costs one call per row.
template <int kKind, bool kKeep>
__attribute__((noinline)) void ComputeChunks(const uint8_t* row_a, const uint8_t* row_c,
                                             const BilinearPlan& plan, uint16x8_t fy, uint8_t* dst,
                                             int16_t* terms) {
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
    const int16x8_t low =
        Interpolate<kKind, kKeep>(s.a[0], s.b[0], s.c[0], s.d[0], vld1q_u16(fx), fy, kept);
    const int16x8_t high = Interpolate<kKind, kKeep>(
        s.a[1], s.b[1], s.c[1], s.d[1], vld1q_u16(fx + 8), fy, kKeep ? kept + 8 : nullptr);
    vst1q_u8(dst + i * kBilinearChunk, Clamp(low, high));
  }
}

template <int kKind>
__attribute__((noinline)) void CachedChunks(const int16_t* terms, const BilinearPlan& plan,
                                            uint16x8_t fy, uint8_t* dst) {
  const size_t chunks = plan.chunks;
  const uint16_t* fxs = plan.fx;
  for (size_t i = 0; i < chunks; ++i) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    const uint16_t* fx = fxs + i * kBilinearChunk;
    const int16x8_t low = Combine<kKind>(vld1q_s16(kept), vld1q_s16(kept + kBilinearChunk),
                                         vld1q_s16(kept + 2 * kBilinearChunk), vld1q_u16(fx), fy);
    const int16x8_t high =
        Combine<kKind>(vld1q_s16(kept + 8), vld1q_s16(kept + kBilinearChunk + 8),
                       vld1q_s16(kept + 2 * kBilinearChunk + 8), vld1q_u16(fx + 8), fy);
    vst1q_u8(dst + i * kBilinearChunk, Clamp(low, high));
  }
}

}  // namespace

void BilinearComputeRow_NEON(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms) {
  const uint16x8_t f = vdupq_n_u16(static_cast<uint16_t>(fy));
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

void BilinearCachedRow_NEON(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst) {
  const uint16x8_t f = vdupq_n_u16(static_cast<uint16_t>(fy));
  if (fy == 0) {
    CachedChunks<kFyZero>(terms, plan, f, dst);
  } else if (fy < 0x8000) {
    CachedChunks<kFyLow>(terms, plan, f, dst);
  } else {
    CachedChunks<kFyHigh>(terms, plan, f, dst);
  }
}

}  // namespace z32

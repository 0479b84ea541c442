// AVX-512 rows of planned bilinear scaling. The computing row gathers and interpolates a chunk
// at a time in 16-bit lanes, as the AVX2 row does, with mask registers for the weights'
// correction; the cached row interpolates two chunks at a time in the 32 lanes of a register.
#include "frame/avx512_intrinsics.h"
#include "resample/resample_rows.h"

// GCC's generic tuning rates moves between general and mask registers so cheap that in 32-bit
// code, with its seven general registers, it parks loop pointers and counters in mask registers
// and moves them back for every chunk; these rows run only where AVX-512 does, so they are tuned
// for such processors, which keeps those values in memory.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("tune=skylake-avx512")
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
__m512i Load512(const void* p) {
  return _mm512_loadu_si512(p);
}
void Store256(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
void Store512(void* p, __m512i v) {
  _mm512_storeu_si512(p, v);
}

// The samples of one chunk's 16 bytes in 16-bit lanes: a and b from the upper row, c and d
// from the lower.
struct ChunkSamples {
  __m256i a, b, c, d;
};

// The plan's fields are passed as values, so that no store of a row can be taken to change
// them and the loops keep them in registers.
__attribute__((noinline)) void GatherBytes(const uint8_t* row_a, const uint8_t* row_c,
                                           const int32_t* col_index, size_t bpp, size_t chunk,
                                           ChunkSamples* s) {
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

// The samples of one chunk, of any gather.
__attribute__((always_inline)) inline void GatherChunk(const uint8_t* row_a, const uint8_t* row_c,
                                                       const BilinearChunk& ch,
                                                       const int32_t* col_index, size_t bpp,
                                                       size_t chunk, ChunkSamples* s) {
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

// The weight's product term: t * w >> 16 for an unsigned w, where high holds the lanes whose w
// has its top bit set.
__m512i Weighted(__m512i t, __m512i w, __mmask32 high) {
  const __m512i product = _mm512_mulhi_epi16(t, w);
  return _mm512_mask_add_epi16(product, high, product, t);
}

__m256i Weighted256(__m256i t, __m256i w) {
  const __m256i product = _mm256_mulhi_epi16(t, w);
  return _mm256_mask_add_epi16(product, _mm256_movepi16_mask(w), product, t);
}

// Rows fall in three kinds by fy. At 0 only the base and the horizontal term remain. Below half
// a pixel the corner weight fx * fy >> 16 stays below 0x8000 as well, so neither high multiply
// needs its correction; from half a pixel on the vertical one always does, the corner one where
// fxy reaches 0x8000.
enum FyKind { kFyZero, kFyLow, kFyHigh };

template <int kKind>
__m512i Combine(__m512i base, __m512i vertical, __m512i cross, __m512i fx, __m512i fy) {
  if (kKind == kFyZero) return base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m512i fxy = _mm512_mulhi_epu16(fx, fy);
  const __m512i sum = _mm512_add_epi16(base, _mm512_mulhi_epi16(vertical, fy));
  if (kKind == kFyLow) return _mm512_add_epi16(sum, _mm512_mulhi_epi16(cross, fxy));
  return _mm512_add_epi16(_mm512_add_epi16(sum, vertical),
                          Weighted(cross, fxy, _mm512_movepi16_mask(fxy)));
}

// The same for the 16 lanes of one chunk.
template <int kKind>
__m256i Combine256(__m256i base, __m256i vertical, __m256i cross, __m256i fx, __m256i fy) {
  if (kKind == kFyZero) return base;
  const __m256i fxy = _mm256_mulhi_epu16(fx, fy);
  const __m256i sum = _mm256_add_epi16(base, _mm256_mulhi_epi16(vertical, fy));
  if (kKind == kFyLow) return _mm256_add_epi16(sum, _mm256_mulhi_epi16(cross, fxy));
  return _mm256_add_epi16(_mm256_add_epi16(sum, vertical), Weighted256(cross, fxy));
}

// The unsigned saturating pack is the clamp to 0 to 255. It works within each 128-bit quarter,
// so the 64-bit eighths come out as first 0, second 0, first 1, second 1 and so on.
void StoreQuad(uint8_t* dst, __m512i first, __m512i second) {
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  Store512(dst, _mm512_permutexvar_epi64(order, _mm512_packus_epi16(first, second)));
}

void StorePair(uint8_t* dst, __m512i v) {
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  const __m512i packed = _mm512_permutexvar_epi64(order, _mm512_packus_epi16(v, v));
  Store256(dst, _mm512_castsi512_si256(packed));
}

void StoreChunk(uint8_t* dst, __m512i v) {
  const __m256i low = _mm512_castsi512_si256(v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_packus_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1)));
}

#if !defined(__i386__)
// Two chunks' values packed into 32 bytes: the pack works within each 128-bit half, so the
// 64-bit quarters come out as chunk 0 low, chunk 1 low, chunk 0 high, chunk 1 high.
void StorePair256(uint8_t* dst, __m256i first, __m256i second) {
  Store256(dst, _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8));
}
#endif

void StoreChunk256(uint8_t* dst, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Kept terms: for each pair of chunks, the 32 bases, then the 32 vertical and the 32 cross
// terms, which fills the two chunks' share of the terms, so that the cached row reads each
// kind for both in one load; a last chunk without a partner keeps its 16 of each the same way.
// The computing row gathers each chunk's samples from its own windows, a chunk at a time: the
// byte shuffles work within 128-bit lanes, so joining two chunks' samples would cost more
// shuffles than the wider arithmetic saves.
template <int kKind, bool kKeep>
void ComputeChunks(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan, __m256i fy,
                   uint8_t* dst, int16_t* terms) {
  const __m256i even = _mm256_set1_epi16(~1);
  const __m256i fours = _mm256_set1_epi16(~3);
  const size_t chunks = plan.chunks;
  const size_t bpp = plan.bpp;
  const BilinearChunk* chunk = plan.chunk;
  const uint16_t* fxs = plan.fx;
  const int32_t* col_index = plan.col_index;
  const size_t first_chunk = plan.first_chunk;
  // Chunk i's values; its terms go to kept, one kind every stride lanes.
  auto values = [&](size_t i, int16_t * kept, size_t stride) __attribute__((always_inline)) {
    ChunkSamples s;
    GatherChunk(row_a, row_c, chunk[i], col_index, bpp, first_chunk + i, &s);
    const __m256i fx = Load256(fxs + i * kBilinearChunk);
    const __m256i ab = _mm256_sub_epi16(s.b, s.a);
    // Halving floors, so twice the halved difference is the difference with its low bit
    // cleared; four times the quartered cross term has its two low bits cleared.
    const __m256i horizontal = _mm256_and_si256(ab, even);
    const __m256i base = _mm256_add_epi16(s.a, Weighted256(horizontal, fx));
    const __m256i vertical = _mm256_and_si256(_mm256_sub_epi16(s.c, s.a), even);
    const __m256i cross = _mm256_and_si256(_mm256_sub_epi16(_mm256_sub_epi16(s.d, s.c), ab), fours);
    if (kKeep) {
      Store256(kept, base);
      Store256(kept + stride, vertical);
      Store256(kept + 2 * stride, cross);
    }
    return Combine256<kKind>(base, vertical, cross, fx, fy);
  };
#if defined(__i386__)
  // Eight vector registers: a chunk at a time, so that no chunk's values wait in memory for its
  // partner's. The terms keep the paired layout.
  const size_t paired = chunks & ~size_t{1};
  for (size_t i = 0; i < chunks; ++i) {
    int16_t* kept =
        kKeep ? terms + (i & ~size_t{1}) * kBilinearTermsPerChunk + (i & 1) * kBilinearChunk
              : nullptr;
    StoreChunk256(dst + i * kBilinearChunk,
                  values(i, kept, i < paired ? 2 * kBilinearChunk : kBilinearChunk));
  }
#else
  size_t i = 0;
  for (; i + 2 <= chunks; i += 2) {
    int16_t* kept = kKeep ? terms + i * kBilinearTermsPerChunk : nullptr;
    const __m256i first = values(i, kept, 2 * kBilinearChunk);
    StorePair256(dst + i * kBilinearChunk, first,
                 values(i + 1, kKeep ? kept + kBilinearChunk : nullptr, 2 * kBilinearChunk));
  }
  if (i < chunks) {
    StoreChunk256(dst + i * kBilinearChunk,
                  values(i, kKeep ? terms + i * kBilinearTermsPerChunk : nullptr, kBilinearChunk));
  }
#endif
}

template <int kKind>
void CachedChunks(const int16_t* terms, const BilinearPlan& plan, __m512i fy, uint8_t* dst) {
  const size_t chunks = plan.chunks;
  const uint16_t* fxs = plan.fx;
  auto pair = [&](size_t i) __attribute__((always_inline)) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    return Combine<kKind>(Load512(kept), Load512(kept + 2 * kBilinearChunk),
                          Load512(kept + 4 * kBilinearChunk), Load512(fxs + i * kBilinearChunk),
                          fy);
  };
  size_t i = 0;
  for (; i + 4 <= chunks; i += 4) {
    const __m512i first = pair(i);
    StoreQuad(dst + i * kBilinearChunk, first, pair(i + 2));
  }
  if (i + 2 <= chunks) {
    StorePair(dst + i * kBilinearChunk, pair(i));
    i += 2;
  }
  if (i < chunks) {
    const int16_t* kept = terms + i * kBilinearTermsPerChunk;
    const __m512i v = Combine<kKind>(_mm512_castsi256_si512(Load256(kept)),
                                     _mm512_castsi256_si512(Load256(kept + kBilinearChunk)),
                                     _mm512_castsi256_si512(Load256(kept + 2 * kBilinearChunk)),
                                     _mm512_castsi256_si512(Load256(fxs + i * kBilinearChunk)), fy);
    StoreChunk(dst + i * kBilinearChunk, v);
  }
}

__m512i Fy(int32_t fy) {
  return _mm512_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
}

}  // namespace

void BilinearComputeRow_AVX512BW(const uint8_t* row_a, const uint8_t* row_c,
                                 const BilinearPlan& plan, int32_t fy, uint8_t* dst,
                                 int16_t* terms) {
  const __m256i f = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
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
  // The chunk loops take a 256-bit argument, so they return with the upper halves of the vector
  // registers in use, and a tail call into them would skip the clearing the compiler puts at
  // this function's return. Legacy SSE code that the caller's thread runs afterwards, ours or
  // another library's, runs up to three times slower on that state.
  _mm256_zeroupper();
}

void BilinearCachedRow_AVX512BW(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                                uint8_t* dst) {
  const __m512i f = Fy(fy);
  if (fy == 0) {
    CachedChunks<kFyZero>(terms, plan, f, dst);
  } else if (fy < 0x8000) {
    CachedChunks<kFyLow>(terms, plan, f, dst);
  } else {
    CachedChunks<kFyHigh>(terms, plan, f, dst);
  }
}

}  // namespace z32

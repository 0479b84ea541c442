// AVX-512 VBMI wide rows of planned bilinear scaling: a byte permute over two registers gathers
// the 32 bytes of half a block, each with the byte a pixel on in a 16-bit lane, straight from a
// 128-byte window of a source row, so that shrinks to a quarter need neither byte-by-byte
// gathers nor rows of pairs.
// The arithmetic is the AVX-512 computing row's, in 32 lanes at a time.
#include "frame/avx512_intrinsics.h"
#include "resample/resample_rows.h"

// As in the AVX-512 computing row: keep 32-bit loop values out of the mask registers.
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("tune=skylake-avx512")
#endif

namespace z32 {
namespace {

// Every product below is floored by 2^16 with an unsigned 16-bit weight w: the signed high
// multiply floors t * (w - 65536) for w >= 0x8000, so adding t back there gives t * w >> 16.
__m512i Weighted(__m512i t, __m512i w, __mmask32 high) {
  const __m512i product = _mm512_mulhi_epi16(t, w);
  return _mm512_mask_add_epi16(product, high, product, t);
}

// The terms of half a block: the base with the horizontal term added, the vertical term
// doubled and the cross term quadrupled, with the half's fractions.
struct HalfTerms {
  __m512i base, vertical, cross, fx;
};

__attribute__((always_inline)) inline HalfTerms Terms(const uint8_t* row_a, const uint8_t* row_c,
                                                      const BilinearBlock& block, int h) {
  const uint8_t* wa = row_a + block.base[h];
  const uint8_t* wc = row_c + block.base[h];
  const __m512i index = _mm512_loadu_si512(block.index[h]);
  const __m512i a0 = _mm512_loadu_si512(wa);
  const __m512i a1 = _mm512_loadu_si512(wa + 64);
  const __m512i c0 = _mm512_loadu_si512(wc);
  const __m512i c1 = _mm512_loadu_si512(wc + 64);
  // Each 16-bit lane gets a sample and the one a pixel on: a and b, c and d. The multiply-add
  // of the unsigned bytes by -1 and +1 is the difference b - a (or d - c), exactly.
  const __m512i ab_bytes = _mm512_permutex2var_epi8(a0, index, a1);
  const __m512i cd_bytes = _mm512_permutex2var_epi8(c0, index, c1);
  const __m512i minus_plus = _mm512_set1_epi16(0x01FF);
  const __m512i low = _mm512_set1_epi16(0xFF);
  const __m512i a = _mm512_and_si512(ab_bytes, low);
  const __m512i c = _mm512_and_si512(cd_bytes, low);
  const __m512i ab = _mm512_maddubs_epi16(ab_bytes, minus_plus);
  const __m512i cd = _mm512_maddubs_epi16(cd_bytes, minus_plus);
  HalfTerms t;
  t.fx = _mm512_loadu_si512(block.fx + h * (kBilinearBlock / 2));
  // Halving floors, so twice the halved difference is the difference with its low bit
  // cleared; four times the quartered cross term has its two low bits cleared.
  t.base = _mm512_add_epi16(
      a, Weighted(_mm512_and_si512(ab, _mm512_set1_epi16(~1)), t.fx, block.fx_high[h]));
  t.vertical = _mm512_and_si512(_mm512_sub_epi16(c, a), _mm512_set1_epi16(~1));
  t.cross = _mm512_and_si512(_mm512_sub_epi16(cd, ab), _mm512_set1_epi16(~3));
  return t;
}

// Rows fall in three kinds by fy. At 0 only the base and the horizontal term remain. Below half
// a pixel the corner weight fx * fy >> 16 stays below 0x8000 as well, so neither high multiply
// needs its correction; from half a pixel on the vertical one always does, the corner one where
// fxy reaches 0x8000. kFyAny takes each correction where it is due, for rows of any fy.
enum FyKind { kFyZero, kFyLow, kFyHigh, kFyAny };

template <int kKind>
__m512i Combine(const HalfTerms& t, __m512i fy, __mmask32 fy_high) {
  if (kKind == kFyZero) return t.base;
  // Corner weight: the upper half of the unsigned product of the fractions.
  const __m512i fxy = _mm512_mulhi_epu16(t.fx, fy);
  __m512i sum = _mm512_add_epi16(t.base, _mm512_mulhi_epi16(t.vertical, fy));
  if (kKind == kFyLow) return _mm512_add_epi16(sum, _mm512_mulhi_epi16(t.cross, fxy));
  if (kKind == kFyHigh) {
    sum = _mm512_add_epi16(sum, t.vertical);
  } else {
    sum = _mm512_mask_add_epi16(sum, fy_high, sum, t.vertical);
  }
  return _mm512_add_epi16(sum, Weighted(t.cross, fxy, _mm512_movepi16_mask(fxy)));
}

// How a block is stored: two whole halves of 32 bytes, or halves of fewer bytes moved together
// and stored under a mask of their bytes.
struct BlockStore {
  __m512i compact;
  __mmask64 bytes;
};

BlockStore MakeBlockStore(size_t half) {
  alignas(64) uint8_t compact[kBilinearBlock];
  for (size_t j = 0; j < kBilinearBlock; ++j) {
    compact[j] = static_cast<uint8_t>(j < half ? j : j - half + kBilinearBlock / 2);
  }
  const __mmask64 bytes =
      half == kBilinearBlock / 2 ? ~__mmask64{0} : (__mmask64{1} << (2 * half)) - 1;
  return {_mm512_load_si512(compact), bytes};
}

// The unsigned saturating pack is the clamp to 0 to 255. It works within each 128-bit quarter,
// so the 64-bit eighths come out as first 0, second 0, first 1, second 1 and so on.
template <bool kCompact>
void StoreBlock(uint8_t* dst, __m512i first, __m512i second, const BlockStore& store) {
  const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
  const __m512i packed = _mm512_permutexvar_epi64(order, _mm512_packus_epi16(first, second));
  if (kCompact) {
    _mm512_mask_storeu_epi8(dst, store.bytes, _mm512_permutexvar_epi8(store.compact, packed));
  } else {
    _mm512_storeu_si512(dst, packed);
  }
}

uint8_t* BlockOut(uint8_t* row, const BilinearWidePlan& plan, size_t i) {
  return row + (i + 1 < plan.blocks ? i * 2 * plan.half : plan.last_at);
}

// One row of one kind.
template <int kKind, bool kCompact>
void OneRow(const uint8_t* row_a, const uint8_t* row_c, const BilinearWidePlan& plan, int32_t fy,
            uint8_t* dst) {
  const BlockStore store = MakeBlockStore(plan.half);
  const __m512i f = _mm512_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy)));
  const BilinearBlock* block = plan.block;
  const size_t blocks = plan.blocks;
  for (size_t i = 0; i < blocks; ++i) {
    const __m512i first = Combine<kKind>(Terms(row_a, row_c, block[i], 0), f, 0);
    const __m512i second = Combine<kKind>(Terms(row_a, row_c, block[i], 1), f, 0);
    StoreBlock<kCompact>(BlockOut(dst, plan, i), first, second, store);
  }
}

// Rows of any fy on the same source rows: each block's terms are made once, in registers, and
// combined for every row.
template <bool kCompact>
void SharedRows(const uint8_t* row_a, const uint8_t* row_c, const BilinearWidePlan& plan,
                const int32_t* fy, int rows, uint8_t* const* out) {
  const BlockStore store = MakeBlockStore(plan.half);
  const BilinearBlock* block = plan.block;
  const size_t blocks = plan.blocks;
  for (size_t i = 0; i < blocks; ++i) {
    const HalfTerms first = Terms(row_a, row_c, block[i], 0);
    const HalfTerms second = Terms(row_a, row_c, block[i], 1);
    for (int r = 0; r < rows; ++r) {
      const __m512i f = _mm512_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(fy[r])));
      const __mmask32 high = fy[r] >= 0x8000 ? ~__mmask32{0} : __mmask32{0};
      StoreBlock<kCompact>(BlockOut(out[r], plan, i), Combine<kFyAny>(first, f, high),
                           Combine<kFyAny>(second, f, high), store);
    }
  }
}

template <bool kCompact>
void WideRows(const uint8_t* row_a, const uint8_t* row_c, const BilinearWidePlan& plan,
              const int32_t* fy, int rows, uint8_t* const* out) {
  if (rows > 1) {
    SharedRows<kCompact>(row_a, row_c, plan, fy, rows, out);
  } else if (rows == 1 && fy[0] == 0) {
    OneRow<kFyZero, kCompact>(row_a, row_c, plan, fy[0], out[0]);
  } else if (rows == 1 && fy[0] < 0x8000) {
    OneRow<kFyLow, kCompact>(row_a, row_c, plan, fy[0], out[0]);
  } else if (rows == 1) {
    OneRow<kFyHigh, kCompact>(row_a, row_c, plan, fy[0], out[0]);
  }
}

}  // namespace

void BilinearWideRow_AVX512VBMI(const uint8_t* row_a, const uint8_t* row_c,
                                const BilinearWidePlan& plan, const int32_t* fy, int rows,
                                uint8_t* const* out) {
  if (plan.half == kBilinearBlock / 2) {
    WideRows<false>(row_a, row_c, plan, fy, rows, out);
  } else {
    WideRows<true>(row_a, row_c, plan, fy, rows, out);
  }
}

}  // namespace z32

// AVX2 rows of pixel replication and decimation by a factor of 2: two 16-byte output registers
// of the shuffle plans (mem/replicate_plan.h) are made at once, one per lane. Factors 3 and 4 run
// the SSSE3 rows.
#include <immintrin.h>
#include <stddef.h>

#include "mem/replicate_plan.h"
#include "mem/replicate_rows.h"

namespace z32 {
namespace {

using replicate_plan::MakePlans;
using replicate_plan::OutputReg;
using replicate_plan::Plan;
using replicate_plan::PlanTable;

constexpr int kMaxPairs = 9;
constexpr int kMaxPairWindows = 3;

// One window load per lane; the mask is both lanes' masks side by side.
struct PairWindow {
  alignas(32) int8_t mask[32];
  int offset[2];  // from the step's first source byte
};

struct PairReg {
  int windows;
  PairWindow window[kMaxPairWindows];
};

// A step is as many blocks as give an even number of registers, 64 output bytes at least.
struct PairPlan {
  bool usable;
  int pairs;
  int blocks;
  int reach;  // bytes the step reads from its first source byte on
  PairReg pair[kMaxPairs];
};

consteval PairPlan MakePairPlan(const Plan& plan, int block_source_bytes) {
  PairPlan pp{};
  if (!plan.usable) return pp;
  pp.blocks = 1;
  while ((pp.blocks * plan.regs) % 2 || pp.blocks * plan.regs < 4) ++pp.blocks;
  pp.pairs = pp.blocks * plan.regs / 2;
  if (pp.pairs > kMaxPairs) return pp;
  pp.reach = (pp.blocks - 1) * block_source_bytes + plan.reach;
  for (int q = 0; q < pp.pairs; ++q) {
    PairReg& pair = pp.pair[q];
    for (int lane = 0; lane < 2; ++lane) {
      const int v = 2 * q + lane;
      const OutputReg& reg = plan.reg[v % plan.regs];
      if (reg.windows > kMaxPairWindows) return pp;
      if (reg.windows > pair.windows) pair.windows = reg.windows;
    }
    for (int w = 0; w < pair.windows; ++w) {
      for (int lane = 0; lane < 2; ++lane) {
        const int v = 2 * q + lane, block = v / plan.regs;
        const OutputReg& reg = plan.reg[v % plan.regs];
        // A lane with fewer windows reads its first one again and takes nothing from it.
        const bool has = w < reg.windows;
        const auto& win = reg.window[has ? w : 0];
        pair.window[w].offset[lane] = block * block_source_bytes + win.offset;
        for (int j = 0; j < 16; ++j) pair.window[w].mask[16 * lane + j] = has ? win.mask[j] : -128;
      }
    }
  }
  pp.usable = true;
  return pp;
}

constexpr PlanTable kEnlargePlans = MakePlans(true, false);
constexpr PlanTable kReducePlans = MakePlans(false, false);
constexpr PlanTable kEnlargeEndPlans = MakePlans(true, true);
constexpr PlanTable kReduceEndPlans = MakePlans(false, true);

// Pair plans per pixel kind (1, 2, 3, 3 reversed, 4 bytes) for a factor of 2.
struct PairTable {
  PairPlan plan[5];
};

consteval PairTable MakePairs(const PlanTable& plans, bool enlarge) {
  PairTable table{};
  const int sizes[5] = {1, 2, 3, 3, 4};
  for (int kind = 0; kind < 5; ++kind) {
    const Plan& plan = plans.plan[kind][0];
    table.plan[kind] = MakePairPlan(plan, plan.pixels * sizes[kind] * (enlarge ? 1 : 2));
  }
  return table;
}

constexpr PairTable kEnlargePairs = MakePairs(kEnlargePlans, true);
constexpr PairTable kReducePairs = MakePairs(kReducePlans, false);

consteval bool AllUsable(const PairTable& table) {
  for (const PairPlan& plan : table.plan) {
    if (!plan.usable) return false;
  }
  return true;
}
static_assert(AllUsable(kEnlargePairs) && AllUsable(kReducePairs),
              "every pixel kind has a plan for a factor of 2");

// Each plan as an object of its own, so that it can be a template argument (clang takes no
// array element there).
template <int kKind>
constexpr PairPlan kEnlargePair = kEnlargePairs.plan[kKind];
template <int kKind>
constexpr PairPlan kReducePair = kReducePairs.plan[kKind];
template <int kKind>
constexpr Plan kEnlargePlan = kEnlargePlans.plan[kKind][0];
template <int kKind>
constexpr Plan kReducePlan = kReducePlans.plan[kKind][0];
template <int kKind>
constexpr Plan kEnlargeEndPlan = kEnlargeEndPlans.plan[kKind][0];
template <int kKind>
constexpr Plan kReduceEndPlan = kReduceEndPlans.plan[kKind][0];

inline __m256i Load2(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Writes one step of the plan, 32 output bytes per pair. The plan is a constant, so the loops
// unroll and the offsets fold into the loads.
template <const PairPlan& kPlan>
inline void RunStep(const uint8_t* src, uint8_t* dst) {
#pragma GCC unroll 9
  for (int q = 0; q < kPlan.pairs; ++q) {
    const PairReg& pair = kPlan.pair[q];
    __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 3
    for (int w = 0; w < pair.windows; ++w) {
      const PairWindow& win = pair.window[w];
      const __m256i bytes = Load2(src + win.offset[0], src + win.offset[1]);
      out = _mm256_or_si256(
          out, _mm256_shuffle_epi8(bytes,
                                   _mm256_load_si256(reinterpret_cast<const __m256i*>(win.mask))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * q), out);
  }
}

// Writes one block of a plan in 16-byte registers, for the end of a row.
template <const Plan& kPlan>
inline void RunBlock(const uint8_t* src, uint8_t* dst) {
#pragma GCC unroll 9
  for (int r = 0; r < kPlan.regs; ++r) {
    const OutputReg& reg = kPlan.reg[r];
    __m128i out = _mm_setzero_si128();
#pragma GCC unroll 5
    for (int w = 0; w < reg.windows; ++w) {
      const auto& win = reg.window[w];
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + win.offset));
      out = _mm_or_si128(
          out, _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(win.mask))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * r), out);
  }
}

// Runs a factor of 2 over pixels 0 to n - 1 of a row (source pixels when enlarging, kept
// pixels when reducing) whose source holds readable bytes; pixel i reads from
// src + i * kSrcPixel and writes at dst + i * kDstPixel. Whole steps of pairs go first while
// their windows lie inside the source, then blocks whose windows end at their own last byte,
// the last of them moved back to end at pixel n - 1 (rewriting some pixels with the same
// bytes). Returns the pixels done; the rest, only in short rows, is left to the C row.
template <const PairPlan& kPairs, const Plan& kPlan, const Plan& kEnd, size_t kSrcPixel,
          size_t kDstPixel>
size_t RunPlans(const uint8_t* src, uint8_t* dst, size_t n, size_t readable) {
  constexpr size_t kPixels = static_cast<size_t>(kPlan.pixels);
  constexpr size_t kStepPixels = static_cast<size_t>(kPairs.blocks) * kPixels;
  constexpr size_t kReach = static_cast<size_t>(kPairs.reach);
  size_t i = 0;
  for (; i + kStepPixels <= n && readable - i * kSrcPixel >= kReach; i += kStepPixels) {
    RunStep<kPairs>(src + i * kSrcPixel, dst + i * kDstPixel);
  }
  // An end-aligned block starting at pixel s reads from byte s * kSrcPixel + kEnd.low on.
  auto fits = [](size_t s) {
    return static_cast<ptrdiff_t>(s * kSrcPixel) + static_cast<ptrdiff_t>(kEnd.low) >= 0;
  };
  for (; i + kPixels <= n && fits(i); i += kPixels) {
    RunBlock<kEnd>(src + i * kSrcPixel, dst + i * kDstPixel);
  }
  if (i < n && n - i < kPixels && n >= kPixels && fits(n - kPixels)) {
    RunBlock<kEnd>(src + (n - kPixels) * kSrcPixel, dst + (n - kPixels) * kDstPixel);
    i = n;
  }
  return i;
}

template <int kKind, int kSize>
void Enlarge2(ReplicateRowFn row_c, const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t i =
      RunPlans<kEnlargePair<kKind>, kEnlargePlan<kKind>, kEnlargeEndPlan<kKind>, kSize, 2 * kSize>(
          src, dst, count, count * kSize);
  row_c(src + i * kSize, dst + i * 2 * kSize, count - i, 2);
}

// Only the source up to the last kept pixel is readable: the dropped pixel after it may not
// exist.
template <int kKind, int kSize>
void Reduce2(ReplicateRowFn row_c, const uint8_t* src, uint8_t* dst, size_t kept) {
  const size_t i = kept ? RunPlans<kReducePair<kKind>, kReducePlan<kKind>, kReduceEndPlan<kKind>,
                                   2 * kSize, kSize>(src, dst, kept, ((kept - 1) * 2 + 1) * kSize)
                        : 0;
  row_c(src + i * 2 * kSize, dst + i * kSize, kept - i, 2);
}

}  // namespace

void Enlarge1Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  if (factor != 2) return Enlarge1Row_SSSE3(src, dst, count, factor);
  Enlarge2<0, 1>(Enlarge1Row_C, src, dst, count);
}
void Enlarge2Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  if (factor != 2) return Enlarge2Row_SSSE3(src, dst, count, factor);
  Enlarge2<1, 2>(Enlarge2Row_C, src, dst, count);
}
void Enlarge3Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  if (factor != 2) return Enlarge3Row_SSSE3(src, dst, count, factor);
  Enlarge2<2, 3>(Enlarge3Row_C, src, dst, count);
}
void Enlarge3ReverseRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  if (factor != 2) return Enlarge3ReverseRow_SSSE3(src, dst, count, factor);
  Enlarge2<3, 3>(Enlarge3ReverseRow_C, src, dst, count);
}
void Enlarge4Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  if (factor != 2) return Enlarge4Row_SSSE3(src, dst, count, factor);
  Enlarge2<4, 4>(Enlarge4Row_C, src, dst, count);
}
void Reduce1Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  if (step != 2) return Reduce1Row_SSSE3(src, dst, kept, step);
  Reduce2<0, 1>(Reduce1Row_C, src, dst, kept);
}
void Reduce2Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  if (step != 2) return Reduce2Row_SSSE3(src, dst, kept, step);
  Reduce2<1, 2>(Reduce2Row_C, src, dst, kept);
}
void Reduce3Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  if (step != 2) return Reduce3Row_SSSE3(src, dst, kept, step);
  Reduce2<2, 3>(Reduce3Row_C, src, dst, kept);
}
void Reduce3ReverseRow_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  if (step != 2) return Reduce3ReverseRow_SSSE3(src, dst, kept, step);
  Reduce2<3, 3>(Reduce3ReverseRow_C, src, dst, kept);
}
void Reduce4Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  if (step != 2) return Reduce4Row_SSSE3(src, dst, kept, step);
  Reduce2<4, 4>(Reduce4Row_C, src, dst, kept);
}

}  // namespace z32

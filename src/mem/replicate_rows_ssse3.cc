// SSSE3 rows of pixel replication and decimation by factors 2 to 4: every 16 output bytes are
// shuffled out of a few 16-byte windows of the source (mem/replicate_plan.h).
#include <stddef.h>
#include <tmmintrin.h>

#include "mem/replicate_plan.h"
#include "mem/replicate_rows.h"

namespace z32 {
namespace {

using replicate_plan::AllUsable;
using replicate_plan::kMaxFactor;
using replicate_plan::kMinFactor;
using replicate_plan::MakePlans;
using replicate_plan::OutputReg;
using replicate_plan::Plan;
using replicate_plan::PlanTable;
using replicate_plan::Window;

constexpr PlanTable kEnlargePlans = MakePlans(true, false);
constexpr PlanTable kReducePlans = MakePlans(false, false);
constexpr PlanTable kEnlargeEndPlans = MakePlans(true, true);
constexpr PlanTable kReduceEndPlans = MakePlans(false, true);

// Each plan as an object of its own, so that it can be a template argument (clang takes no
// array element there).
template <int kKind, int kIndex>
constexpr Plan kEnlargePlan = kEnlargePlans.plan[kKind][kIndex];
template <int kKind, int kIndex>
constexpr Plan kReducePlan = kReducePlans.plan[kKind][kIndex];
template <int kKind, int kIndex>
constexpr Plan kEnlargeEndPlan = kEnlargeEndPlans.plan[kKind][kIndex];
template <int kKind, int kIndex>
constexpr Plan kReduceEndPlan = kReduceEndPlans.plan[kKind][kIndex];

static_assert(AllUsable(kEnlargePlans) && AllUsable(kReducePlans) && AllUsable(kEnlargeEndPlans) &&
                  AllUsable(kReduceEndPlans),
              "every pixel kind and factor from 2 to 4 has a plan");

// Writes kBlocks blocks of the plan: each output register is the union of its windows'
// shuffles. The plan is a constant, so the loops unroll and the masks stay in registers.
template <const Plan& kPlan, int kBlocks>
inline void RunBlocks(const uint8_t* src, size_t src_block, uint8_t* dst) {
#pragma GCC unroll 4
  for (int b = 0; b < kBlocks; ++b) {
#pragma GCC unroll 9
    for (int r = 0; r < kPlan.regs; ++r) {
      const OutputReg& reg = kPlan.reg[r];
      __m128i out = _mm_setzero_si128();
#pragma GCC unroll 5
      for (int w = 0; w < reg.windows; ++w) {
        const Window& win = reg.window[w];
        // The offset of an end-aligned window may be negative.
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b * src_block + win.offset));
        out = _mm_or_si128(
            out,
            _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(win.mask))));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * (b * kPlan.regs + r)), out);
    }
  }
}

// Blocks per step, so that a step writes at least 64 bytes.
template <const Plan& kPlan>
constexpr int kStepBlocks = kPlan.regs >= 4 ? 1 : (4 + kPlan.regs - 1) / kPlan.regs;

// Runs the plans over pixels 0 to n - 1 of a row (source pixels when enlarging, kept pixels
// when reducing) whose source holds readable bytes; pixel i reads from src + i * kSrcPixel and
// writes at dst + i * kDstPixel. Whole steps go first while their windows lie inside the
// source, then blocks whose windows end at their own last byte, the last of them moved back to
// end at pixel n - 1 (rewriting some pixels with the same bytes). Returns the pixels done; the
// rest, at most a short run when the row is short, is left to the C row.
template <const Plan& kPlan, const Plan& kEnd, size_t kSrcPixel, size_t kDstPixel>
size_t RunPlans(const uint8_t* src, uint8_t* dst, size_t n, size_t readable) {
  constexpr int kBlocks = kStepBlocks<kPlan>;
  constexpr size_t kPixels = static_cast<size_t>(kPlan.pixels);
  constexpr size_t kNeed = (kBlocks - 1) * kPixels * kSrcPixel + static_cast<size_t>(kPlan.reach);
  size_t i = 0;
  for (; i + kBlocks * kPixels <= n && readable - i * kSrcPixel >= kNeed; i += kBlocks * kPixels) {
    RunBlocks<kPlan, kBlocks>(src + i * kSrcPixel, kPixels * kSrcPixel, dst + i * kDstPixel);
  }
  // An end-aligned block starting at pixel s reads from byte s * kSrcPixel + kEnd.low on.
  auto fits = [](size_t s) {
    return static_cast<ptrdiff_t>(s * kSrcPixel) + static_cast<ptrdiff_t>(kEnd.low) >= 0;
  };
  for (; i + kPixels <= n && fits(i); i += kPixels) {
    RunBlocks<kEnd, 1>(src + i * kSrcPixel, 0, dst + i * kDstPixel);
  }
  if (i < n && n - i < kPixels && n >= kPixels && fits(n - kPixels)) {
    RunBlocks<kEnd, 1>(src + (n - kPixels) * kSrcPixel, 0, dst + (n - kPixels) * kDstPixel);
    i = n;
  }
  return i;
}

template <int kKind, int kSize, int kFactor>
size_t EnlargeBlocks(const uint8_t* src, uint8_t* dst, size_t count) {
  return RunPlans<kEnlargePlan<kKind, kFactor - kMinFactor>,
                  kEnlargeEndPlan<kKind, kFactor - kMinFactor>, kSize, kFactor * kSize>(
      src, dst, count, count * kSize);
}

// Only the source up to the last kept pixel is readable: the dropped pixels after it may not
// exist.
template <int kKind, int kSize, int kStep>
size_t ReduceBlocks(const uint8_t* src, uint8_t* dst, size_t kept) {
  return RunPlans<kReducePlan<kKind, kStep - kMinFactor>, kReduceEndPlan<kKind, kStep - kMinFactor>,
                  kStep * kSize, kSize>(src, dst, kept, ((kept - 1) * kStep + 1) * kSize);
}

template <int kKind, int kSize>
void Enlarge(ReplicateRowFn row_c, const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  size_t i = 0;
  switch (factor) {
    case 2:
      i = EnlargeBlocks<kKind, kSize, 2>(src, dst, count);
      break;
    case 3:
      i = EnlargeBlocks<kKind, kSize, 3>(src, dst, count);
      break;
    case 4:
      i = EnlargeBlocks<kKind, kSize, 4>(src, dst, count);
      break;
    default:
      break;
  }
  row_c(src + i * kSize, dst + i * factor * kSize, count - i, factor);
}

template <int kKind, int kSize>
void Reduce(ReplicateRowFn row_c, const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  size_t i = 0;
  if (kept) {
    switch (step) {
      case 2:
        i = ReduceBlocks<kKind, kSize, 2>(src, dst, kept);
        break;
      case 3:
        i = ReduceBlocks<kKind, kSize, 3>(src, dst, kept);
        break;
      case 4:
        i = ReduceBlocks<kKind, kSize, 4>(src, dst, kept);
        break;
      default:
        break;
    }
  }
  row_c(src + i * step * kSize, dst + i * kSize, kept - i, step);
}

}  // namespace

void Enlarge1Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  Enlarge<0, 1>(Enlarge1Row_C, src, dst, count, factor);
}
void Enlarge2Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  Enlarge<1, 2>(Enlarge2Row_C, src, dst, count, factor);
}
void Enlarge3Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  Enlarge<2, 3>(Enlarge3Row_C, src, dst, count, factor);
}
void Enlarge3ReverseRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  Enlarge<3, 3>(Enlarge3ReverseRow_C, src, dst, count, factor);
}
void Enlarge4Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor) {
  Enlarge<4, 4>(Enlarge4Row_C, src, dst, count, factor);
}
void Reduce1Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  Reduce<0, 1>(Reduce1Row_C, src, dst, kept, step);
}
void Reduce2Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  Reduce<1, 2>(Reduce2Row_C, src, dst, kept, step);
}
void Reduce3Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  Reduce<2, 3>(Reduce3Row_C, src, dst, kept, step);
}
void Reduce3ReverseRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  Reduce<3, 3>(Reduce3ReverseRow_C, src, dst, kept, step);
}
void Reduce4Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step) {
  Reduce<4, 4>(Reduce4Row_C, src, dst, kept, step);
}

}  // namespace z32

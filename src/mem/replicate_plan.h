// Shuffle plans of the vector replication rows, made when the library is built: every 16
// output bytes of a block are gathered from a few 16-byte windows of its source. Types and
// compile-time builders only, so that per-instruction-set files can include it.
#ifndef Z32_MEM_REPLICATE_PLAN_H_
#define Z32_MEM_REPLICATE_PLAN_H_

#include <stdint.h>

namespace z32 {
namespace replicate_plan {

constexpr int kMaxRegs = 9;     // 16-byte output registers per block
constexpr int kMaxWindows = 5;  // 16-byte source windows per output register
constexpr int kMinFactor = 2;
constexpr int kMaxFactor = 4;

struct Window {
  alignas(16) int8_t mask[16];  // source byte in the window per output byte, -128 for none
  int offset;                   // window start, in bytes from the block's first source pixel
};

struct OutputReg {
  int windows;
  Window window[kMaxWindows];
};

// One block is a whole number of source pixels whose output fills whole 16-byte registers.
struct Plan {
  bool usable;
  int regs;
  int pixels;  // enlarge: source pixels per block; reduce: kept pixels per block
  int low;     // first byte the block reads, from its first source pixel (may be negative)
  int reach;   // bytes the block reads from its first source pixel on
  OutputReg reg[kMaxRegs];
};

consteval int Gcd(int a, int b) {
  return b ? Gcd(b, a % b) : a;
}

// Plans enlarging (each source pixel n times) or reducing (every n-th source pixel) pixels of
// size bytes, reversed when reverse (3-byte pixels only). Windows start at the first byte they
// serve, or, when end_aligned, end at the last: such a block reads nothing after its own source
// bytes (for the end of a run) but may read before its first pixel.
consteval Plan MakePlan(int size, bool reverse, int n, bool enlarge, bool end_aligned) {
  Plan plan{};
  plan.low = 1 << 30;
  const int unit = enlarge ? size * n : size;  // output bytes per block pixel
  plan.pixels = 16 / Gcd(unit, 16);
  plan.regs = plan.pixels * unit / 16;
  if (plan.regs > kMaxRegs) return plan;
  for (int r = 0; r < plan.regs; ++r) {
    int source[16] = {};
    for (int j = 0; j < 16; ++j) {
      const int k = 16 * r + j, out_pixel = k / size, byte = k % size;
      const int in_pixel = enlarge ? out_pixel / n : out_pixel * n;
      source[j] = in_pixel * size + (reverse ? size - 1 - byte : byte);
    }
    OutputReg& reg = plan.reg[r];
    bool covered[16] = {};
    for (int left = 16; left > 0;) {
      if (reg.windows == kMaxWindows) return plan;
      int first = 1 << 30, last = -1;
      for (int j = 0; j < 16; ++j) {
        if (!covered[j] && source[j] < first) first = source[j];
        if (!covered[j] && source[j] > last) last = source[j];
      }
      const int start = end_aligned ? last - 15 : first;
      Window& w = reg.window[reg.windows++];
      w.offset = start;
      for (int j = 0; j < 16; ++j) {
        w.mask[j] = -128;
        if (!covered[j] && source[j] >= start && source[j] < start + 16) {
          w.mask[j] = static_cast<int8_t>(source[j] - start);
          covered[j] = true;
          --left;
        }
      }
      if (start + 16 > plan.reach) plan.reach = start + 16;
      if (start < plan.low) plan.low = start;
    }
  }
  plan.usable = true;
  return plan;
}

// Plans per pixel kind (1, 2, 3, 3 reversed, 4 bytes) and factor.
struct PlanTable {
  Plan plan[5][kMaxFactor - kMinFactor + 1];
};

consteval PlanTable MakePlans(bool enlarge, bool end_aligned) {
  PlanTable table{};
  const int sizes[5] = {1, 2, 3, 3, 4};
  for (int kind = 0; kind < 5; ++kind) {
    for (int n = kMinFactor; n <= kMaxFactor; ++n) {
      table.plan[kind][n - kMinFactor] = MakePlan(sizes[kind], kind == 3, n, enlarge, end_aligned);
    }
  }
  return table;
}

consteval bool AllUsable(const PlanTable& table) {
  for (const auto& kind : table.plan) {
    for (const Plan& plan : kind) {
      if (!plan.usable) return false;
    }
  }
  return true;
}

}  // namespace replicate_plan
}  // namespace z32

#endif  // Z32_MEM_REPLICATE_PLAN_H_

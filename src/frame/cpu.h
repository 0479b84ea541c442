// The instruction sets the row kernels may use: detected once, masked by Z32MISC_CPU_DISABLE.
#ifndef Z32_FRAME_CPU_H_
#define Z32_FRAME_CPU_H_

#include <stdint.h>

namespace z32 {

// One bit per instruction set, lowest first. Each set is only ever on together with every set
// below it, so a mask is one of kIsaLevels prefixes.
inline constexpr uint32_t kIsaSse2 = 1u << 0;
inline constexpr uint32_t kIsaSsse3 = 1u << 1;
inline constexpr uint32_t kIsaSse41 = 1u << 2;
inline constexpr uint32_t kIsaAvx2 = 1u << 3;
inline constexpr int kIsaLevels = 5;

// The mask of level 0 (C only) to 4 (AVX2 and everything below).
uint32_t IsaLevelMask(int level);

// How many sets, counted from SSE2 up, are all in mask: 0 to 4. Sets above a missing one do not
// count.
int IsaLevel(uint32_t mask);

// The rows of every level, each made once by build from that level's mask; answers the rows
// for isa_mask. For the flag-free choosers only.
template <typename Rows, Rows (*build)(uint32_t)>
const Rows& RowsForIsaLevel(uint32_t isa_mask) {
  struct Levels {
    Rows rows[kIsaLevels];
  };
  static const Levels levels = [] {
    Levels made{};
    for (int level = 0; level < kIsaLevels; ++level) made.rows[level] = build(IsaLevelMask(level));
    return made;
  }();
  return levels.rows[IsaLevel(isa_mask)];
}

// The sets this processor and its operating system support (AVX2 only when the OS saves the
// YMM state); 0 on processors other than x86. Not masked by the environment.
uint32_t SupportedIsa();

// Takes supported and turns off every set named in list (comma-separated SSE2, SSSE3, SSE41,
// AVX2, case and blanks ignored) together with the sets above it; unknown names are ignored.
// A null list changes nothing.
uint32_t MaskIsa(uint32_t supported, const char* list);

// SupportedIsa() masked by Z32MISC_CPU_DISABLE as it was when the library was loaded. Read once
// and fixed for the life of the process.
uint32_t ActiveIsa();

}  // namespace z32

#endif  // Z32_FRAME_CPU_H_

// The instruction sets the row kernels may use: detected once, masked by Z32MISC_CPU_DISABLE.
// The sets themselves are listed in frame/isa_list.h.
#ifndef Z32_FRAME_CPU_H_
#define Z32_FRAME_CPU_H_

#include <stdint.h>

namespace z32 {

// The sets' positions in the list, and how many there are.
enum IsaIndex : int {
#define Z32_ISA(id, name, suffix, flags, req, edx1, ecx1, ebx7, ecx7, xcr0) kIsaIndex##id,
#define Z32_ISA_ARM64(id, name, suffix, flags, req, hwcap) kIsaIndex##id,
#include "frame/isa_list.h"
#undef Z32_ISA_ARM64
#undef Z32_ISA
  kIsaCount
};

// One bit per set, in list order: kIsaSse2, kIsaSsse3, kIsaAvx2 and so on (kIsaNeon on 64-bit
// ARM).
#define Z32_ISA(id, name, suffix, flags, req, edx1, ecx1, ebx7, ecx7, xcr0) \
  inline constexpr uint32_t kIsa##id = 1u << kIsaIndex##id;
#define Z32_ISA_ARM64(id, name, suffix, flags, req, hwcap) \
  inline constexpr uint32_t kIsa##id = 1u << kIsaIndex##id;
#include "frame/isa_list.h"
#undef Z32_ISA_ARM64
#undef Z32_ISA

// Level 0 is the C rows alone; level i + 1 is set i with every set it requires. A mask runs
// the last level whose sets it all holds.
inline constexpr int kIsaLevels = kIsaCount + 1;

// Facts about one set, from the list.
struct IsaInfo {
  const char* name;    // the word Z32MISC_CPU_DISABLE takes, upper case
  const char* suffix;  // lower case, as in row file and test names
  uint32_t bit;
  uint32_t needs;  // every set it requires, directly or not
};
extern const IsaInfo kIsaInfo[kIsaCount];

// The mask of level 0 (C only) to kIsaLevels - 1, clamped to that range.
uint32_t IsaLevelMask(int level);

// The last level whose sets are all in mask: 0 when none is.
int IsaLevel(uint32_t mask);

// The name of a level: "C" for 0, else its set's name.
const char* IsaLevelName(int level);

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

// The sets this processor and its operating system support, each only with the sets it
// requires; 0 on processors other than x86 and 64-bit ARM. Not masked by the environment.
uint32_t SupportedIsa();

// Takes supported and turns off every set named in list (comma-separated names of the list
// and its aliases, case and blanks ignored) together with the sets that require it, then
// keeps only the sets whose requirements remain; unknown names are ignored. A null list
// changes nothing.
uint32_t MaskIsa(uint32_t supported, const char* list);

// SupportedIsa() masked by Z32MISC_CPU_DISABLE as it was when the library was loaded. Read once
// and fixed for the life of the process.
uint32_t ActiveIsa();

}  // namespace z32

#endif  // Z32_FRAME_CPU_H_

// Instruction-set detection by CPUID and XGETBV, and the environment variable that masks it.
#include "frame/cpu.h"

#include <stddef.h>
#include <stdlib.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace z32 {
namespace {

// Every set from SSE2 up to and including the one at that level.
constexpr uint32_t kLevelMasks[kIsaLevels] = {0, kIsaSse2, kIsaSse2 | kIsaSsse3,
                                              kIsaSse2 | kIsaSsse3 | kIsaSse41,
                                              kIsaSse2 | kIsaSsse3 | kIsaSse41 | kIsaAvx2};

#if defined(__i386__) || defined(__x86_64__)
uint32_t DetectIsa() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  uint32_t found = 0;
  if (edx & (1u << 26)) found |= kIsaSse2;
  if (ecx & (1u << 9)) found |= kIsaSsse3;
  if (ecx & (1u << 19)) found |= kIsaSse41;
  // AVX2 needs the AVX bit, the OS to have enabled XSAVE (OSXSAVE) and XCR0 to show that it
  // saves both the XMM (bit 1) and the YMM (bit 2) state on a context switch.
  const bool avx = (ecx & (1u << 28)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  if (avx && osxsave) {
    unsigned xcr0_low, xcr0_high;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    unsigned a7, b7, c7, d7;
    if ((xcr0_low & 6u) == 6u && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && (b7 & (1u << 5))) {
      found |= kIsaAvx2;
    }
  }
  return IsaLevelMask(IsaLevel(found));
}
#else
uint32_t DetectIsa() {
  return 0;
}
#endif

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when [begin, end) spells name, ignoring case.
bool NameIs(const char* begin, const char* end, const char* name) {
  for (; begin < end && *name; ++begin, ++name) {
    if (Upper(*begin) != *name) return false;
  }
  return begin == end && *name == '\0';
}

}  // namespace

uint32_t IsaLevelMask(int level) {
  if (level < 0) level = 0;
  if (level >= kIsaLevels) level = kIsaLevels - 1;
  return kLevelMasks[level];
}

int IsaLevel(uint32_t mask) {
  int level = 0;
  while (level + 1 < kIsaLevels && (mask & kLevelMasks[level + 1]) == kLevelMasks[level + 1]) {
    ++level;
  }
  return level;
}

uint32_t SupportedIsa() {
  static const uint32_t supported = DetectIsa();
  return supported;
}

uint32_t MaskIsa(uint32_t supported, const char* list) {
  if (!list) return supported;
  static const char* const kNames[kIsaLevels - 1] = {"SSE2", "SSSE3", "SSE41", "AVX2"};
  int level = IsaLevel(supported);
  const char* p = list;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* begin = p;
    while (*p && *p != ',') ++p;
    const char* end = p;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    for (int i = 0; i < kIsaLevels - 1; ++i) {
      // Turning set i off leaves only the sets below it.
      if (NameIs(begin, end, kNames[i]) && level > i) level = i;
    }
  }
  return IsaLevelMask(level);
}

uint32_t ActiveIsa() {
  static const uint32_t active = MaskIsa(SupportedIsa(), getenv("Z32MISC_CPU_DISABLE"));
  return active;
}

}  // namespace z32

// Instruction-set detection by CPUID and XGETBV, and the environment variable that masks it.
#include "frame/cpu.h"

#include <stddef.h>
#include <stdlib.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace z32 {
namespace {

#if defined(__aarch64__)
// What a set needs, as the list states it.
struct IsaEntry {
  const char* name;
  const char* suffix;
  uint32_t bit;
  uint32_t required;  // the one set it builds on, 0 for none
  uint32_t hwcap;
};

constexpr uint32_t kIsaNone = 0;
constexpr IsaEntry kEntries[kIsaCount] = {
#define Z32_ISA_ARM64(id, name, suffix, flags, req, hwcap) \
  {#name, #suffix, kIsa##id, kIsa##req, hwcap},
#include "frame/isa_list.h"
#undef Z32_ISA_ARM64
};
#else
// What a set needs, as the list states it.
struct IsaEntry {
  const char* name;
  const char* suffix;
  uint32_t bit;
  uint32_t required;  // the one set it builds on, 0 for none
  uint32_t edx1, ecx1, ebx7, ecx7, xcr0;
};

constexpr uint32_t kIsaNone = 0;
constexpr IsaEntry kEntries[kIsaCount] = {
#define Z32_ISA(id, name, suffix, flags, req, edx1, ecx1, ebx7, ecx7, xcr0) \
  {#name, #suffix, kIsa##id, kIsa##req, edx1, ecx1, ebx7, ecx7, xcr0},
#include "frame/isa_list.h"
#undef Z32_ISA
};
#endif

// A name Z32MISC_CPU_DISABLE takes and the sets it turns off directly.
struct DisableName {
  const char* name;
  uint32_t bit;
};

constexpr DisableName kDisableNames[] = {
#define Z32_ISA(id, name, suffix, flags, req, edx1, ecx1, ebx7, ecx7, xcr0) {#name, kIsa##id},
#define Z32_ISA_ALIAS(name, id) {#name, kIsa##id},
#define Z32_ISA_ARM64(id, name, suffix, flags, req, hwcap) {#name, kIsa##id},
#include "frame/isa_list.h"
#undef Z32_ISA_ARM64
#undef Z32_ISA_ALIAS
#undef Z32_ISA
};

constexpr int IndexOf(uint32_t bit) {
  int index = 0;
  while (bit > 1) {
    bit >>= 1;
    ++index;
  }
  return index;
}

// Each set's requirements, followed through: a set's required one comes before it.
constexpr auto kNeeds = [] {
  struct Needs {
    uint32_t of[kIsaCount];
  } needs{};
  for (int i = 0; i < kIsaCount; ++i) {
    const uint32_t req = kEntries[i].required;
    needs.of[i] = req ? req | needs.of[IndexOf(req)] : 0;
  }
  return needs;
}();

constexpr auto kLevelMasks = [] {
  struct Masks {
    uint32_t of[kIsaLevels];
  } masks{};
  for (int i = 0; i < kIsaCount; ++i) masks.of[i + 1] = kEntries[i].bit | kNeeds.of[i];
  return masks;
}();

static_assert(IndexOf(kEntries[0].bit) == 0 && kIsaCount <= 32, "one bit per set");

// The sets of mask whose requirements are all in it, checked in list order so that a set
// dropped early also drops those on it.
uint32_t KeepComplete(uint32_t mask) {
  uint32_t kept = 0;
  for (int i = 0; i < kIsaCount; ++i) {
    if ((mask & kEntries[i].bit) && (kept & kNeeds.of[i]) == kNeeds.of[i]) kept |= kEntries[i].bit;
  }
  return kept;
}

#if defined(__i386__) || defined(__x86_64__)
uint32_t DetectIsa() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const uint32_t edx1 = edx, ecx1 = ecx;
  uint32_t ebx7 = 0, ecx7 = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    ebx7 = ebx;
    ecx7 = ecx;
  }
  // XGETBV exists only once the OS has enabled XSAVE (OSXSAVE); XCR0 then shows the register
  // state it saves on a context switch (bit 1 XMM, bit 2 YMM, bits 5 to 7 the opmask and ZMM
  // registers).
  uint32_t xcr0 = 0;
  if (ecx1 & (1u << 27)) {
    unsigned xcr0_low, xcr0_high;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    xcr0 = xcr0_low;
  }
  uint32_t found = 0;
  for (const IsaEntry& e : kEntries) {
    if ((edx1 & e.edx1) == e.edx1 && (ecx1 & e.ecx1) == e.ecx1 && (ebx7 & e.ebx7) == e.ebx7 &&
        (ecx7 & e.ecx7) == e.ecx7 && (xcr0 & e.xcr0) == e.xcr0) {
      found |= e.bit;
    }
  }
  return KeepComplete(found);
}
#elif defined(__aarch64__)
uint32_t DetectIsa() {
  // Sets with no bit are part of every AArch64 processor; the others Linux reports in AT_HWCAP.
  uint32_t hwcap = 0;
#if defined(__linux__)
  hwcap = static_cast<uint32_t>(getauxval(AT_HWCAP));
#endif
  uint32_t found = 0;
  for (const IsaEntry& e : kEntries) {
    if ((hwcap & e.hwcap) == e.hwcap) found |= e.bit;
  }
  return KeepComplete(found);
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

const IsaInfo kIsaInfo[kIsaCount] = {
#define Z32_ISA(id, name, suffix, flags, req, edx1, ecx1, ebx7, ecx7, xcr0) \
  {#name, #suffix, kIsa##id, kNeeds.of[kIsaIndex##id]},
#define Z32_ISA_ARM64(id, name, suffix, flags, req, hwcap) \
  {#name, #suffix, kIsa##id, kNeeds.of[kIsaIndex##id]},
#include "frame/isa_list.h"
#undef Z32_ISA_ARM64
#undef Z32_ISA
};

uint32_t IsaLevelMask(int level) {
  if (level < 0) level = 0;
  if (level >= kIsaLevels) level = kIsaLevels - 1;
  return kLevelMasks.of[level];
}

int IsaLevel(uint32_t mask) {
  int level = 0;
  for (int i = 1; i < kIsaLevels; ++i) {
    if ((mask & kLevelMasks.of[i]) == kLevelMasks.of[i]) level = i;
  }
  return level;
}

const char* IsaLevelName(int level) {
  if (level <= 0) return "C";
  if (level >= kIsaLevels) level = kIsaLevels - 1;
  return kEntries[level - 1].name;
}

uint32_t SupportedIsa() {
  static const uint32_t supported = DetectIsa();
  return supported;
}

uint32_t MaskIsa(uint32_t supported, const char* list) {
  if (!list) return supported;
  uint32_t off = 0;
  const char* p = list;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    const char* begin = p;
    while (*p && *p != ',') ++p;
    const char* end = p;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    for (const DisableName& d : kDisableNames) {
      if (NameIs(begin, end, d.name)) off |= d.bit;
    }
  }
  // KeepComplete drops the sets that require one turned off.
  return KeepComplete(supported & ~off);
}

uint32_t ActiveIsa() {
  static const uint32_t active = MaskIsa(SupportedIsa(), getenv("Z32MISC_CPU_DISABLE"));
  return active;
}

}  // namespace z32

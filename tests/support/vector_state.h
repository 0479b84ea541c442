// Whether a call left the upper halves of the vector registers in use, for the row tests and the
// benchmarks.
#ifndef Z32_TESTS_SUPPORT_VECTOR_STATE_H_
#define Z32_TESTS_SUPPORT_VECTOR_STATE_H_

#include <stdint.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace z32test {

// True when the upper halves of vector registers 0 to 15 are in use on this thread, as a call
// leaves them that returns without clearing them: legacy SSE code run on the thread afterwards
// then runs up to three times slower. False where the processor cannot tell, and in unoptimized
// builds: GCC adds the clearing at the return of a function that used the upper halves only when
// it optimizes, so an unoptimized build's rows (and its callers, built the same way) are not
// checked.
inline bool UpperVectorHalvesInUse() {
#if (defined(__i386__) || defined(__x86_64__)) && defined(__OPTIMIZE__)
  // XGETBV 1 reads the register state in use, where the processor has it and the OS has turned
  // on XSAVE.
  static const bool readable = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;
    return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & (1u << 2));
  }();
  if (!readable) return false;
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  (void)high;
  // The upper 128 bits of registers 0 to 15, and their upper 256 bits.
  return (low & ((1u << 2) | (1u << 6))) != 0;
#else
  return false;
#endif
}

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_VECTOR_STATE_H_

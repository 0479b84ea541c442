// The instruction sets the row kernels may use: the one list that detection, the row choosers,
// the build's flags for row files, the per-set test passes and the benchmark all read.
//
// Z32_ISA(Id, Name, suffix, "flags", Requires, leaf1_edx, leaf1_ecx, leaf7_ebx, leaf7_ecx, xcr0)
//   Id         the set in code: kIsa<Id>
//   Name       the word Z32MISC_CPU_DISABLE takes (any case), and the set's name in test output
//   suffix     row files named *_rows_<suffix>.cc are compiled with flags; the set's name in
//              ctest and benchmark names
//   flags      the compiler's options for those files, blank-separated
//   Requires   the Id of the set this one builds on (None for a first set); a set is only
//              ever on with the sets it requires, and turning one off turns off those on it
//   leaf1_edx, leaf1_ecx, leaf7_ebx, leaf7_ecx
//              CPUID bits that must all be set: leaf 1 EDX and ECX, leaf 7 (subleaf 0) EBX
//              and ECX
//   xcr0       XCR0 bits the OS must have enabled (its saved register state), 0 for none
// Z32_ISA_ALIAS(Name, Id): Z32MISC_CPU_DISABLE also takes Name, which turns off set Id and the
//   sets on it.
// Z32_ISA_ARM64(Id, Name, suffix, "flags", Requires, hwcap): a set of 64-bit ARM, its first five
//   fields as above; hwcap the AT_HWCAP bits Linux must report, 0 for a set every AArch64
//   processor has.
//
// Each target reads the sets of its own processor: 64-bit ARM builds the Z32_ISA_ARM64 entries,
// every other target the Z32_ISA ones (x86 the only one with rows for them). Every reader
// defines both macros.
//
// A set comes after the sets it requires, and the later of two sets whose requirements are met
// is the better one: each set with its requirements is a level whose rows the choosers build,
// and a mask runs the rows of the last level it holds. Two sets may require the same one.
// The build reads each entry as one line: keep an entry on a single line, fields
// comma-separated, numbers as literals.
//
// Bits used: leaf 1 EDX 26 SSE2; leaf 1 ECX 9 SSSE3, 19 SSE4.1, 27 OSXSAVE, 28 AVX; leaf 7 EBX 5
// AVX2, 16 AVX-512F, 30 AVX-512BW, 31 AVX-512VL; leaf 7 ECX 1 AVX-512VBMI; XCR0 1 XMM, 2 YMM,
// 5 opmask, 6 upper ZMM 0-15 and 7 ZMM 16-31 state. SSE4.1 has no rows of its own: AVX2
// requires its bit, and its name turns off AVX2 and the sets on it.
// NEON (Advanced SIMD) is part of every AArch64 processor; turning it off leaves the C rows.
//
// clang-format off
#ifndef Z32_ISA_ALIAS
#define Z32_ISA_ALIAS(name, id)
#define Z32_ISA_ALIAS_UNSET_
#endif
#if !defined(__aarch64__)
Z32_ISA(Sse2,       SSE2,       sse2,       "-msse2",                                       None,     0x04000000, 0x00000000, 0x00000000, 0x00000000, 0x0)
Z32_ISA(Ssse3,      SSSE3,      ssse3,      "-mssse3",                                      Sse2,     0x00000000, 0x00000200, 0x00000000, 0x00000000, 0x0)
Z32_ISA(Avx2,       AVX2,       avx2,       "-mavx2",                                       Ssse3,    0x00000000, 0x18080000, 0x00000020, 0x00000000, 0x6)
Z32_ISA(Avx512bw,   AVX512BW,   avx512bw,   "-mavx512f -mavx512bw -mavx512vl",              Avx2,     0x00000000, 0x08000000, 0xC0010000, 0x00000000, 0xE6)
Z32_ISA(Avx512vbmi, AVX512VBMI, avx512vbmi, "-mavx512f -mavx512bw -mavx512vl -mavx512vbmi", Avx512bw, 0x00000000, 0x08000000, 0xC0010000, 0x00000002, 0xE6)
Z32_ISA_ALIAS(SSE41, Avx2)
#endif
#if defined(__aarch64__)
Z32_ISA_ARM64(Neon, NEON, neon, "", None, 0x0)
#endif
#ifdef Z32_ISA_ALIAS_UNSET_
#undef Z32_ISA_ALIAS
#undef Z32_ISA_ALIAS_UNSET_
#endif
// clang-format on

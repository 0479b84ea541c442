// Row kernels that convert one run of pixels between 24-bit and 16-bit layouts. Declarations
// only, so that per-instruction-set files can include it.
#ifndef Z32_MEM_CONVERT_ROWS_H_
#define Z32_MEM_CONVERT_ROWS_H_

#include <stddef.h>
#include <stdint.h>

namespace z32 {

// Converts count pixels of src into dst, pixel 0 first, each pixel read whole before its result
// is written. A count of 0 touches nothing. The narrowing rows may run with dst == src.
using ConvertRow = void (*)(const uint8_t* src, uint8_t* dst, size_t count);

struct ConvertRows {
  ConvertRow conv_888_to_555;
  ConvertRow conv_555_to_888;
  ConvertRow conv_888_to_565;
  ConvertRow conv_565_to_888;
  ConvertRow conv_565_to_555;
};

// The reference rows; every other row matches them byte for byte.
void Conv888To555Row_C(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_C(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_C(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_C(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To555Row_C(const uint8_t* src, uint8_t* dst, size_t count);

void Conv888To555Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To555Row_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To555Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To555Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To555Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To555Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To555Row_NEON(const uint8_t* src, uint8_t* dst, size_t count);
void Conv555To888Row_NEON(const uint8_t* src, uint8_t* dst, size_t count);
void Conv888To565Row_NEON(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To888Row_NEON(const uint8_t* src, uint8_t* dst, size_t count);
void Conv565To555Row_NEON(const uint8_t* src, uint8_t* dst, size_t count);

// The best table whose instruction sets all lie in isa_mask (frame/cpu.h).
const ConvertRows& ConvertRowsFor(uint32_t isa_mask);

// The table the exports use, chosen once per process and read-only afterwards.
const ConvertRows& ActiveConvertRows();

}  // namespace z32

#endif  // Z32_MEM_CONVERT_ROWS_H_

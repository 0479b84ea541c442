// Row kernels that move monochrome pixels between packed bits and bytes. Declarations only, so
// that per-instruction-set files can include it.
#ifndef Z32_MEM_BIT_ROWS_H_
#define Z32_MEM_BIT_ROWS_H_

#include <stddef.h>
#include <stdint.h>

namespace z32 {

// Both rows turn count pixels of src into dst; a count of 0 touches nothing. Packed rows hold
// the first pixel in the top bit of their first byte, (count + 7) / 8 bytes.
//   bit_to_byte: reads (count + 7) / 8 packed bytes, writes count bytes, value for a set bit
//                and 0 for a clear one; dst must not overlap src.
//   byte_to_bit: reads count bytes, writes (count + 7) / 8 packed bytes, a set bit for every
//                byte above value and 0 in the bits after the last pixel; may run with
//                dst == src.
using BitRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count, uint8_t value);

struct BitRows {
  BitRowFn bit_to_byte;
  BitRowFn byte_to_bit;
};

// The reference rows; every other row matches them byte for byte.
void BitToByteRow_C(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on);
void ByteToBitRow_C(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold);

void BitToByteRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on);
void ByteToBitRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold);
void BitToByteRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on);
void ByteToBitRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold);
void ByteToBitRow_AVX512BW(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold);
void BitToByteRow_NEON(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on);
void ByteToBitRow_NEON(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold);

// The best table whose instruction sets all lie in isa_mask (frame/cpu.h).
const BitRows& BitRowsFor(uint32_t isa_mask);

// The table the library uses in this process, chosen once and read-only afterwards.
const BitRows& ActiveBitRows();

}  // namespace z32

#endif  // Z32_MEM_BIT_ROWS_H_

// Row kernels of the block operations: fill, copy, invert, exchange, compare. Declarations
// only, so that per-instruction-set files can include it.
#ifndef Z32_MEM_BLOCK_ROWS_H_
#define Z32_MEM_BLOCK_ROWS_H_

#include <stddef.h>
#include <stdint.h>

namespace z32 {

// Writes count copies of the element's bytes (1 to 4 by the row) back to back from dst.
using FillRowFn = void (*)(uint8_t* dst, const uint8_t* element, size_t count);

// Copy: length bytes of src into dst as a lowest-address-first copy would leave them, so dst
// may start at or before src and overlap it. Invert: the complement of each byte; dst may be
// src.
using ByteRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t length);

// Swaps length bytes of a and b.
using ExchangeRowFn = void (*)(uint8_t* a, uint8_t* b, size_t length);

// How many leading bytes of a and b are equal: length when all are.
using CompareRowFn = size_t (*)(const uint8_t* a, const uint8_t* b, size_t length);

struct BlockRows {
  FillRowFn fill_1;
  FillRowFn fill_2;
  FillRowFn fill_3;
  FillRowFn fill_4;
  ByteRowFn copy;
  ByteRowFn invert;
  ExchangeRowFn exchange;
  CompareRowFn compare;
};

// The reference rows; every other row matches them byte for byte.
void Fill1Row_C(uint8_t* dst, const uint8_t* element, size_t count);
void Fill2Row_C(uint8_t* dst, const uint8_t* element, size_t count);
void Fill3Row_C(uint8_t* dst, const uint8_t* element, size_t count);
void Fill4Row_C(uint8_t* dst, const uint8_t* element, size_t count);
void CopyRow_C(const uint8_t* src, uint8_t* dst, size_t length);
void InvertRow_C(const uint8_t* src, uint8_t* dst, size_t length);
void ExchangeRow_C(uint8_t* a, uint8_t* b, size_t length);
size_t CompareRow_C(const uint8_t* a, const uint8_t* b, size_t length);

void Fill1Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill2Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill3Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill4Row_SSE2(uint8_t* dst, const uint8_t* element, size_t count);
void InvertRow_SSE2(const uint8_t* src, uint8_t* dst, size_t length);
void ExchangeRow_SSE2(uint8_t* a, uint8_t* b, size_t length);
size_t CompareRow_SSE2(const uint8_t* a, const uint8_t* b, size_t length);
void Fill1Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill2Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill3Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count);
void Fill4Row_AVX2(uint8_t* dst, const uint8_t* element, size_t count);
void CopyRow_AVX2(const uint8_t* src, uint8_t* dst, size_t length);
void InvertRow_AVX2(const uint8_t* src, uint8_t* dst, size_t length);
void ExchangeRow_AVX2(uint8_t* a, uint8_t* b, size_t length);
size_t CompareRow_AVX2(const uint8_t* a, const uint8_t* b, size_t length);

// The best table whose instruction sets all lie in isa_mask (frame/cpu.h).
const BlockRows& BlockRowsFor(uint32_t isa_mask);

// The table the library uses in this process, chosen once and read-only afterwards.
const BlockRows& ActiveBlockRows();

}  // namespace z32

#endif  // Z32_MEM_BLOCK_ROWS_H_

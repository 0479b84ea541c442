// Row kernels of pixel replication and decimation by whole factors. Declarations only, so that
// per-instruction-set files can include it.
#ifndef Z32_MEM_REPLICATE_ROWS_H_
#define Z32_MEM_REPLICATE_ROWS_H_

#include <stddef.h>
#include <stdint.h>

namespace z32 {

// Enlarge: writes each of count source pixels n times in a row (count * n pixels).
// Reduce: writes count pixels, source pixels 0, n, 2n, ...; nothing between them is read.
// Pixels are copied whole; the _reverse rows write 3-byte pixels as source bytes 2, 1, 0.
// A count of 0 touches nothing; n is at least 1.
using ReplicateRowFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count, size_t n);

struct ReplicateRows {
  ReplicateRowFn enlarge_1;
  ReplicateRowFn enlarge_2;
  ReplicateRowFn enlarge_3;
  ReplicateRowFn enlarge_3_reverse;
  ReplicateRowFn enlarge_4;
  ReplicateRowFn reduce_1;
  ReplicateRowFn reduce_2;
  ReplicateRowFn reduce_3;
  ReplicateRowFn reduce_3_reverse;
  ReplicateRowFn reduce_4;
};

// The reference rows; every other row matches them byte for byte.
void Enlarge1Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge2Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3ReverseRow_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge4Row_C(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Reduce1Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce2Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3ReverseRow_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce4Row_C(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);

void Enlarge1Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge2Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3ReverseRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge4Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Reduce1Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce2Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3ReverseRow_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce4Row_SSSE3(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Enlarge1Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge2Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge3ReverseRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Enlarge4Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count, size_t factor);
void Reduce1Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce2Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce3ReverseRow_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);
void Reduce4Row_AVX2(const uint8_t* src, uint8_t* dst, size_t kept, size_t step);

// The best table whose instruction sets all lie in isa_mask (frame/cpu.h).
const ReplicateRows& ReplicateRowsFor(uint32_t isa_mask);

// The table the library uses in this process, chosen once and read-only afterwards.
const ReplicateRows& ActiveReplicateRows();

// The table's row for pixels of size bytes (1 to 4), reversed or not (3-byte pixels only).
ReplicateRowFn EnlargeRowFor(const ReplicateRows& rows, size_t size, bool reverse);
ReplicateRowFn ReduceRowFor(const ReplicateRows& rows, size_t size, bool reverse);

}  // namespace z32

#endif  // Z32_MEM_REPLICATE_ROWS_H_

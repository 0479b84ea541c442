// AVX-512 row of bit packing: 64 pixels' bits are one mask register. (Expanding bits with a
// masked move runs no faster than the AVX2 row, whose stores bound it.)
#include <string.h>

#include "frame/avx512_intrinsics.h"
#include "mem/bit_rows.h"

namespace z32 {
namespace {

// A mask register's bit n is byte n of a register, and the bits of a packed byte run from its
// first pixel in the top bit down: so the bytes of each eight are reversed before they are
// compared.
__m512i Reverse() {
  // The byte shuffle picks within each 128-bit lane.
  const long long low = 0x0001020304050607LL, high = 0x08090A0B0C0D0E0FLL;
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

}  // namespace

// 64 bytes per step. Eight packed bytes are stored after their 64 source bytes are read and lie
// before the next step's source, so packing in place (dst == src) is exact.
void ByteToBitRow_AVX512BW(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold) {
  const __m512i reverse = Reverse();
  const __m512i limit = _mm512_set1_epi8(static_cast<char>(threshold));
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i x = _mm512_shuffle_epi8(_mm512_loadu_si512(src + i), reverse);
    const __mmask64 bits = _mm512_cmpgt_epu8_mask(x, limit);
    memcpy(dst + i / 8, &bits, 8);
  }
  ByteToBitRow_C(src + i, dst + i / 8, count - i, threshold);
}

}  // namespace z32

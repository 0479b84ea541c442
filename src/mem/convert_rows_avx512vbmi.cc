// AVX-512 VBMI rows of the conversions between 24-bit and 16-bit pixels: one byte permute over
// two registers gathers or scatters the 3-byte pixels of 32 words at a time.

#include "frame/avx512_intrinsics.h"
#include "mem/convert_rows.h"

namespace z32 {
namespace {

// Byte indices into the 128 bytes of two registers (bit 6 picks the second).
struct PermuteTables {
  // Narrowing: bytes 0 and 1 of pixel p to word p, and byte 2 of pixel p to byte 2p.
  alignas(64) uint8_t low_bytes[64];
  alignas(64) uint8_t top_byte[64];
  // Widening, from the pixels' words (bytes 0 and 1) in the first register and their byte 2 at
  // byte 2p of the second: output bytes 0 to 63 and 64 to 95 (the last 32 entries unused).
  alignas(64) uint8_t out[2][64];
};

constexpr PermuteTables MakePermuteTables() {
  PermuteTables t{};
  for (int p = 0; p < 32; ++p) {
    t.low_bytes[2 * p] = static_cast<uint8_t>(3 * p);
    t.low_bytes[2 * p + 1] = static_cast<uint8_t>(3 * p + 1);
    t.top_byte[2 * p] = static_cast<uint8_t>(3 * p + 2);
    t.top_byte[2 * p + 1] = 0;
  }
  for (int j = 0; j < 128; ++j) {
    const int p = j / 3, byte = j % 3;
    const int from = j < 96 ? (byte == 2 ? 64 + 2 * p : 2 * p + byte) : 0;
    t.out[j / 64][j % 64] = static_cast<uint8_t>(from);
  }
  return t;
}

constexpr PermuteTables kTables = MakePermuteTables();

__m512i Table(const uint8_t* t) {
  return _mm512_loadu_si512(t);
}

// Even bytes of a register: the words' low bytes.
constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;

// Narrows 32 pixels (96 bytes) to 32 words. Both loads come before the store, so that dst may be
// src. With bytes 0 and 1 cut to the bits their fields keep, a multiply-add of byte 0 by 32 and
// byte 1 by 1 puts the top and middle fields side by side, one shift from their places; byte 2
// shifts down into the bottom field.
template <bool k565>
void Narrow32(const uint8_t* src, uint8_t* dst) {
  const __m512i first = _mm512_loadu_si512(src);
  const __m512i second =
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64)));
  const __m512i low = _mm512_permutex2var_epi8(first, Table(kTables.low_bytes), second);
  const __m512i top =
      _mm512_maskz_permutex2var_epi8(kEvenBytes, first, Table(kTables.top_byte), second);
  const __m512i kept = _mm512_and_si512(low, _mm512_set1_epi16(k565 ? 0xFCF8 : 0xF8F8));
  const __m512i fields = _mm512_maddubs_epi16(kept, _mm512_set1_epi16(0x0120));
  _mm512_storeu_si512(
      dst, _mm512_or_si512(_mm512_slli_epi16(fields, k565 ? 3 : 2), _mm512_srli_epi16(top, 3)));
}

// Widens 32 words to 96 bytes. With the bottom field cleared, one shift moves the top field to
// the top of byte 0 and another the middle field to the top of byte 1; the stray bits either
// shift brings in land only below the fields, where the ones are or-ed over them. The bottom
// field shifts to the top of the word's low byte, the byte 2 of its pixel.
template <bool k565>
void Widen32(const uint8_t* src, uint8_t* dst) {
  const __m512i w = _mm512_loadu_si512(src);
  const __m512i m = _mm512_and_si512(w, _mm512_set1_epi16(static_cast<short>(0xFFE0)));
  // 0xFE: the or of all three.
  const __m512i low = _mm512_ternarylogic_epi64(_mm512_srli_epi16(m, k565 ? 8 : 7),
                                                _mm512_slli_epi16(m, k565 ? 5 : 6),
                                                _mm512_set1_epi16(k565 ? 0x0307 : 0x0707), 0xFE);
  // 0xEA = (a and b) or c: the bottom field at the top of its byte, three ones below it.
  const __m512i top = _mm512_ternarylogic_epi64(_mm512_slli_epi16(w, 3), _mm512_set1_epi16(0xF8),
                                                _mm512_set1_epi16(7), 0xEA);
  _mm512_storeu_si512(dst, _mm512_permutex2var_epi8(low, Table(kTables.out[0]), top));
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(dst + 64),
      _mm512_castsi512_si256(_mm512_permutex2var_epi8(low, Table(kTables.out[1]), top)));
}

}  // namespace

void Conv888To555Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Narrow32<false>(src + 3 * i, dst + 2 * i);
  Conv888To555Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv888To565Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Narrow32<true>(src + 3 * i, dst + 2 * i);
  Conv888To565Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv555To888Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Widen32<false>(src + 2 * i, dst + 3 * i);
  Conv555To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

void Conv565To888Row_AVX512VBMI(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Widen32<true>(src + 2 * i, dst + 3 * i);
  Conv565To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

}  // namespace z32

// AVX-512 VBMI shuffle rows of nearest-neighbour scaling: one byte permute over two registers
// picks 64 destination bytes from the 32-byte windows of four chunks.
// GCC 12's 512-bit intrinsics fill the lanes they leave undefined from self-initialized
// variables, which its uninitialized-use warning then reports from inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// 0xD8: c ? b : a, bit by bit. 0xEA: (a and b) or c.
constexpr int kSelect = 0xD8;
constexpr int kAndOr = 0xEA;

// The windows of chunks c and c + 1, side by side.
__m512i TwoWindows(const uint8_t* src_row, const int32_t* windows, size_t c) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_row + windows[c]));
  const __m256i second =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_row + windows[c + 1]));
  return _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
}

// The permute index of four chunks from their masks: bits 0 to 3 the byte within a half, bit 4
// the half (bit 7 of the mask byte, which one shift brings down), bits 5 and 6 the chunk.
__m512i FourChunkIndex(const uint8_t* masks) {
  const __m512i m = _mm512_loadu_si512(masks);
  const __m512i half = _mm512_srli_epi16(m, 3);
  const __m512i byte_and_half = _mm512_ternarylogic_epi64(m, half, _mm512_set1_epi8(0x10), kSelect);
  const __m512i chunk =
      _mm512_set_epi64(0x6060606060606060, 0x6060606060606060, 0x4040404040404040,
                       0x4040404040404040, 0x2020202020202020, 0x2020202020202020, 0, 0);
  return _mm512_ternarylogic_epi64(byte_and_half, _mm512_set1_epi8(0x1F), chunk, kAndOr);
}

// One chunk alone, for a row's last chunks.
__m128i PickChunk(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks, size_t c) {
  const uint8_t* window = src_row + windows[c];
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16 * c));
  const __m128i index =
      _mm_ternarylogic_epi64(m, _mm_srli_epi16(m, 3), _mm_set1_epi8(0x10), kSelect);
  return _mm_permutex2var_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window)), index,
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16)));
}

}  // namespace

void NearestShuffleRow_AVX512VBMI(const uint8_t* src_row, const int32_t* windows,
                                  const uint8_t* masks, uint8_t* dst, size_t bytes) {
  if (bytes < 16) return;
  // Chunks 0 to full - 1 sit side by side from dst; an uneven row has one more at its end.
  const size_t full = bytes / 16;
  size_t c = 0;
  for (; c + 4 <= full; c += 4) {
    const __m512i first = TwoWindows(src_row, windows, c);
    const __m512i second = TwoWindows(src_row, windows, c + 2);
    _mm512_storeu_si512(dst + 16 * c,
                        _mm512_permutex2var_epi8(first, FourChunkIndex(masks + 16 * c), second));
  }
  for (; c < full; ++c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * c),
                     PickChunk(src_row, windows, masks, c));
  }
  if (bytes % 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                     PickChunk(src_row, windows, masks, full));
  }
}

}  // namespace z32

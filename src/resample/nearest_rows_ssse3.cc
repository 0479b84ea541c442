// SSSE3 shuffle rows of nearest-neighbour and monochrome scaling, 16 bytes per byte shuffle.
#include <tmmintrin.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// The 16 bytes that chunk c picks from the two halves of its window. A mask byte with bit 7 set
// shuffles a zero out of the first half; flipping that bit makes the second half's shuffle give
// the zero instead.
__m128i PickChunk(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks, size_t c,
                  __m128i* mask_out) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16 * c));
  const uint8_t* window = src_row + windows[c];
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16));
  *mask_out = m;
  return _mm_or_si128(_mm_shuffle_epi8(a, m), _mm_shuffle_epi8(b, _mm_xor_si128(m, flip)));
}

// 0xFF in each byte whose picked source byte has the bit that bits 4 to 6 of its mask byte name.
__m128i MonoBytes(__m128i picked, __m128i m) {
  const __m128i bits = _mm_setr_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 0x08, 0x04, 0x02,
                                     0x01, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i position = _mm_and_si128(_mm_srli_epi16(m, 4), _mm_set1_epi8(7));
  const __m128i bit = _mm_shuffle_epi8(bits, position);
  return _mm_cmpeq_epi8(_mm_and_si128(picked, bit), bit);
}

}  // namespace

void NearestShuffleRow_SSSE3(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                             uint8_t* dst, size_t bytes) {
  if (bytes < 16) return;
  const size_t full = bytes / 16;
  __m128i m;
  for (size_t c = 0; c < full; ++c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * c),
                     PickChunk(src_row, windows, masks, c, &m));
  }
  if (bytes % 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                     PickChunk(src_row, windows, masks, full, &m));
  }
}

void MonoShuffleRow_SSSE3(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                          uint8_t* line, size_t count) {
  if (count < 16) return;
  const size_t full = count / 16;
  __m128i m;
  for (size_t c = 0; c < full; ++c) {
    const __m128i picked = PickChunk(src_row, windows, masks, c, &m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16 * c), MonoBytes(picked, m));
  }
  if (count % 16) {
    const __m128i picked = PickChunk(src_row, windows, masks, full, &m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + count - 16), MonoBytes(picked, m));
  }
}

}  // namespace z32

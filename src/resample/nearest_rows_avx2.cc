// AVX2 shuffle rows of nearest-neighbour and monochrome scaling, 32 bytes per byte shuffle.
#include <immintrin.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// The 32 bytes that chunks c and c + 1 pick. The byte shuffle works within each 128-bit lane, so
// lane 0 gets the first halves of the two windows, and lane 1 the second halves. A mask byte
// with bit 7 set shuffles a zero out of the first halves; flipping that bit makes the second
// halves' shuffle give the zero instead.
__m256i PickPair(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks, size_t c,
                 __m256i* mask_out) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + 16 * c));
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_row + windows[c]));
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_row + windows[c + 1]));
  const __m256i first = _mm256_permute2x128_si256(x, y, 0x20);
  const __m256i second = _mm256_permute2x128_si256(x, y, 0x31);
  *mask_out = m;
  return _mm256_or_si256(_mm256_shuffle_epi8(first, m),
                         _mm256_shuffle_epi8(second, _mm256_xor_si256(m, flip)));
}

// One chunk alone, for a row's last chunks.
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
__m256i MonoBytesPair(__m256i picked, __m256i m) {
  const __m256i bits = _mm256_setr_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 0x08, 0x04, 0x02,
                                        0x01, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0x80), 0x40,
                                        0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i position = _mm256_and_si256(_mm256_srli_epi16(m, 4), _mm256_set1_epi8(7));
  const __m256i bit = _mm256_shuffle_epi8(bits, position);
  return _mm256_cmpeq_epi8(_mm256_and_si256(picked, bit), bit);
}

__m128i MonoBytes(__m128i picked, __m128i m) {
  const __m128i bits = _mm_setr_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 0x08, 0x04, 0x02,
                                     0x01, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i position = _mm_and_si128(_mm_srli_epi16(m, 4), _mm_set1_epi8(7));
  const __m128i bit = _mm_shuffle_epi8(bits, position);
  return _mm_cmpeq_epi8(_mm_and_si128(picked, bit), bit);
}

}  // namespace

void NearestShuffleRow_AVX2(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                            uint8_t* dst, size_t bytes) {
  if (bytes < 16) return;
  // Chunks 0 to full - 1 sit side by side from dst; an uneven row has one more at its end.
  const size_t full = bytes / 16;
  size_t c = 0;
  __m256i m2;
  __m128i m;
  for (; c + 2 <= full; c += 2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 16 * c),
                        PickPair(src_row, windows, masks, c, &m2));
  }
  if (c < full) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * c),
                     PickChunk(src_row, windows, masks, c, &m));
  }
  if (bytes % 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                     PickChunk(src_row, windows, masks, full, &m));
  }
}

void MonoShuffleRow_AVX2(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* line, size_t count) {
  if (count < 16) return;
  const size_t full = count / 16;
  size_t c = 0;
  __m256i m2;
  __m128i m;
  for (; c + 2 <= full; c += 2) {
    const __m256i picked = PickPair(src_row, windows, masks, c, &m2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + 16 * c), MonoBytesPair(picked, m2));
  }
  if (c < full) {
    const __m128i picked = PickChunk(src_row, windows, masks, c, &m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16 * c), MonoBytes(picked, m));
  }
  if (count % 16) {
    const __m128i picked = PickChunk(src_row, windows, masks, full, &m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + count - 16), MonoBytes(picked, m));
  }
}

}  // namespace z32

namespace z32 {
namespace {

// Eight pixels' first 4 bytes, one 32-bit lane each, from src_row at the offsets.
__m256i GatherEight(const uint8_t* src_row, const int32_t* offsets) {
  const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(src_row), at, 1);
}

// Moves the first size bytes of each 32-bit lane to the front of its 128-bit lane, then the
// two lanes' 4 x size bytes side by side at the front of the register.
__m256i PackEight(__m256i pixels, __m256i lane_shuffle, __m256i lane_order) {
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, lane_shuffle), lane_order);
}

}  // namespace

// Each step stores 32 bytes for its 24: the 8 after them are written again by the next step, and
// the steps stop while 32 bytes still fit before the end of the run.
void NearestGather3Row_AVX2(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                            size_t count) {
  const __m256i lane_shuffle =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                       9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i lane_order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t x = 0;
  // 3 x + 32 <= 3 count, written so that nothing can wrap.
  for (; x + 11 <= count; x += 8) {
    const __m256i packed = PackEight(GatherEight(src_row, offsets + x), lane_shuffle, lane_order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * x), packed);
  }
  NearestGather3Row_C(src_row, offsets + x, dst + 3 * x, count - x);
}

void NearestGather4Row_AVX2(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                            size_t count) {
  size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), GatherEight(src_row, offsets + x));
  }
  NearestGather4Row_C(src_row, offsets + x, dst + 4 * x, count - x);
}

// 64 bytes at a time, then 32; a row of 32 bytes or more ends with 32 bytes that end at its end.
void RepeatRow_AVX2(const uint8_t* above, uint8_t* row, size_t bytes) {
  if (bytes < 32) {
    RepeatRow_C(above, row, bytes);
    return;
  }
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i + 32), b);
  }
  if (i + 32 <= bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + i)));
    i += 32;
  }
  if (i < bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + bytes - 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + bytes - 32)));
  }
}

}  // namespace z32

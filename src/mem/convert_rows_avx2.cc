// AVX2 rows of the pixel format conversions. Byte shuffles stay within 128-bit lanes, so each
// lane converts its own 16 pixels, as the SSSE3 rows do, and the lanes are put in order when
// stored.
#include <immintrin.h>

#include "mem/convert_rows.h"

namespace z32 {
namespace {

// The same scatter masks as the SSSE3 rows, for both lanes: output register r of a lane takes
// bytes 0 and 1 of pixels 0-7 from word register 0, of pixels 8-15 from word register 1, and
// byte 2 of all 16 from the packed register 2; -128 marks a byte another shuffle supplies.
struct ScatterMasks {
  alignas(32) int8_t m[3][3][32];
};

constexpr ScatterMasks MakeScatterMasks() {
  ScatterMasks masks{};
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 32; ++j) {
      const int k = 16 * r + j % 16, pixel = k / 3, byte = k % 3;
      for (int s = 0; s < 3; ++s) masks.m[r][s][j] = -128;
      if (byte == 2) {
        masks.m[r][2][j] = static_cast<int8_t>(pixel);
      } else if (pixel < 8) {
        masks.m[r][0][j] = static_cast<int8_t>(2 * pixel + byte);
      } else {
        masks.m[r][1][j] = static_cast<int8_t>(2 * (pixel - 8) + byte);
      }
    }
  }
  return masks;
}

constexpr ScatterMasks kScatter = MakeScatterMasks();

inline __m256i Mask(int r, int s) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(kScatter.m[r][s]));
}

// Two 16-byte loads as the low and the high lane.
inline __m256i Load2(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

inline void Store(uint8_t* dst, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
}

// Writes 32 pixels as 96 bytes. The low lanes hold pixels 0-15, the high lanes 16-31: lo0 and
// lo1 bytes 0 and 1 of the first and second eight as words, top byte 2 of all sixteen.
inline void Scatter32(__m256i lo0, __m256i lo1, __m256i top, uint8_t* dst) {
  // Bytes 0-15 of a lane hold its pixels 0-5 only, bytes 32-47 its pixels 10-15 only.
  const __m256i out0 =
      _mm256_or_si256(_mm256_shuffle_epi8(lo0, Mask(0, 0)), _mm256_shuffle_epi8(top, Mask(0, 2)));
  const __m256i out1 = _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(lo0, Mask(1, 0)), _mm256_shuffle_epi8(lo1, Mask(1, 1))),
      _mm256_shuffle_epi8(top, Mask(1, 2)));
  const __m256i out2 =
      _mm256_or_si256(_mm256_shuffle_epi8(lo1, Mask(2, 1)), _mm256_shuffle_epi8(top, Mask(2, 2)));
  // The low lanes are bytes 0-47 of the run, the high lanes bytes 48-95.
  Store(dst, _mm256_permute2x128_si256(out0, out1, 0x20));
  Store(dst + 32, _mm256_permute2x128_si256(out2, out0, 0x30));
  Store(dst + 64, _mm256_permute2x128_si256(out1, out2, 0x31));
}

// Widens 32 pixels. Pixels 0-7 and 16-23 are loaded as one register, 8-15 and 24-31 as the
// other, so that each lane scatters 16 consecutive pixels. With the bottom field cleared, one
// shift moves the top field to the top of byte 0 and another the middle field to the top of
// byte 1; the stray bits either shift brings in land only below the fields, where the ones are
// or-ed over them. The bottom field (five bits in either layout) is packed to bytes and moved
// to the top of byte 2.
template <bool k565>
inline void Widen32(const uint8_t* src, uint8_t* dst) {
  const __m256i upper_fields = _mm256_set1_epi16(static_cast<short>(0xFFE0));
  const __m256i ones01 = _mm256_set1_epi16(k565 ? 0x0307 : 0x0707);
  const __m256i bottom_field = _mm256_set1_epi16(0x001F);
  __m256i w[2], lo[2];
  for (int h = 0; h < 2; ++h) {
    w[h] = Load2(src + 16 * h, src + 32 + 16 * h);
    const __m256i m = _mm256_and_si256(w[h], upper_fields);
    lo[h] = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(m, k565 ? 8 : 7), _mm256_slli_epi16(m, k565 ? 5 : 6)),
        ones01);
  }
  // Packed bytes below 32 shift left by three without crossing into their neighbours.
  const __m256i top =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_packus_epi16(_mm256_and_si256(w[0], bottom_field),
                                                            _mm256_and_si256(w[1], bottom_field)),
                                        3),
                      _mm256_set1_epi8(7));
  Scatter32(lo[0], lo[1], top, dst);
}

// Gathers 32 pixels (96 bytes at src), pixels 0-15 into the low lanes and 16-31 into the high
// ones: bytes 0 and 1 as words (lo0 for the first eight of a lane, lo1 for the second) and byte
// 2 as words (hi0, hi1). Four pixels sit in each 12-byte slice.
inline void Gather32(const uint8_t* src, __m256i* lo0, __m256i* hi0, __m256i* lo1, __m256i* hi1) {
  const __m256i pick = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1, 0, 1,
                                        3, 4, 6, 7, 9, 10, 2, -1, 5, -1, 8, -1, 11, -1);
  const __m256i a = Load2(src, src + 48);
  const __m256i b = Load2(src + 16, src + 64);
  const __m256i c = Load2(src + 32, src + 80);
  const __m256i s0 = _mm256_shuffle_epi8(a, pick);
  const __m256i s1 = _mm256_shuffle_epi8(_mm256_alignr_epi8(b, a, 12), pick);
  const __m256i s2 = _mm256_shuffle_epi8(_mm256_alignr_epi8(c, b, 8), pick);
  const __m256i s3 = _mm256_shuffle_epi8(_mm256_srli_si256(c, 4), pick);
  *lo0 = _mm256_unpacklo_epi64(s0, s1);
  *hi0 = _mm256_unpackhi_epi64(s0, s1);
  *lo1 = _mm256_unpacklo_epi64(s2, s3);
  *hi1 = _mm256_unpackhi_epi64(s2, s3);
}

// From bytes 0 and 1 (lo) and byte 2 (hi) of eight pixels (per lane), their words. With each
// byte cut to the bits its field keeps, a multiply-add of byte 0 by 32 and byte 1 by 1 gives
// the top and middle fields side by side, one shift from their places; byte 2 shifts down into
// the bottom field.
inline __m256i Pack555(__m256i lo, __m256i hi) {
  const __m256i kept = _mm256_and_si256(lo, _mm256_set1_epi16(static_cast<short>(0xF8F8)));
  const __m256i fields = _mm256_maddubs_epi16(kept, _mm256_set1_epi16(0x0120));
  return _mm256_or_si256(_mm256_slli_epi16(fields, 2), _mm256_srli_epi16(hi, 3));
}

inline __m256i Pack565(__m256i lo, __m256i hi) {
  const __m256i kept = _mm256_and_si256(lo, _mm256_set1_epi16(static_cast<short>(0xFCF8)));
  const __m256i fields = _mm256_maddubs_epi16(kept, _mm256_set1_epi16(0x0120));
  return _mm256_or_si256(_mm256_slli_epi16(fields, 3), _mm256_srli_epi16(hi, 3));
}

// Stores the words of 32 pixels: w0 holds pixels 0-7 and 16-23, w1 pixels 8-15 and 24-31.
inline void StoreWords(uint8_t* dst, __m256i w0, __m256i w1) {
  Store(dst, _mm256_permute2x128_si256(w0, w1, 0x20));
  Store(dst + 32, _mm256_permute2x128_si256(w0, w1, 0x31));
}

}  // namespace

// 32 pixels per step: 96 bytes are loaded before 64 are stored, and a step's stores end before
// the next step's source begins, so converting in place (dst == src) is exact.
void Conv888To555Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i lo0, hi0, lo1, hi1;
    Gather32(src + 3 * i, &lo0, &hi0, &lo1, &hi1);
    StoreWords(dst + 2 * i, Pack555(lo0, hi0), Pack555(lo1, hi1));
  }
  Conv888To555Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv888To565Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i lo0, hi0, lo1, hi1;
    Gather32(src + 3 * i, &lo0, &hi0, &lo1, &hi1);
    StoreWords(dst + 2 * i, Pack565(lo0, hi0), Pack565(lo1, hi1));
  }
  Conv888To565Row_C(src + 3 * i, dst + 2 * i, count - i);
}

void Conv555To888Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Widen32<false>(src + 2 * i, dst + 3 * i);
  Conv555To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

void Conv565To888Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) Widen32<true>(src + 2 * i, dst + 3 * i);
  Conv565To888Row_C(src + 2 * i, dst + 3 * i, count - i);
}

// The top field and the upper five middle bits move down by one; 16 pixels per step, loaded
// before stored, so dst == src is exact.
void Conv565To555Row_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m256i upper = _mm256_set1_epi16(static_cast<short>(0xFFC0)),
                low = _mm256_set1_epi16(0x1F);
  size_t i = 0;
  // Unrolled: one step is too short to hide the loop's own instructions.
#pragma GCC unroll 4
  for (; i + 16 <= count; i += 16) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
    Store(dst + 2 * i, _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(w, upper), 1),
                                       _mm256_and_si256(w, low)));
  }
  Conv565To555Row_C(src + 2 * i, dst + 2 * i, count - i);
}

}  // namespace z32

// AVX-512 VBMI shuffle rows of nearest-neighbour scaling: one byte permute over two registers
// picks 64 destination bytes from the 32-byte windows of four chunks, or one wide chunk of up to
// 64 bytes from its 128-byte window.

#include "frame/avx512_intrinsics.h"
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

// Copies kLanes pixels of kBpp bytes (1 or 2) from x on out of the source bytes they span, when
// those are 64 or fewer, and returns false otherwise. A masked load reads just those bytes, so
// nothing past the last pixel picked is touched, and one byte permute picks the pixels. The
// indices do not decrease, so the pixels span from the first index to one past the last.
template <size_t kBpp, size_t kLanes>
bool PickRun(const uint8_t* src_row, const int32_t* col_index, const int32_t* col_fraction,
             size_t x, uint8_t* dst) {
  const int32_t first = col_index[x];
  const uint32_t pixels = static_cast<uint32_t>(col_index[x + kLanes - 1] - first) + 2;
  if (pixels * kBpp > 64) return false;
  // Exactly kLanes entries of each table: the ones after the run may lie past its end.
  const __mmask16 lanes = static_cast<__mmask16>((1u << kLanes) - 1);
  const __m512i index = _mm512_maskz_loadu_epi32(lanes, col_index + x);
  const __m512i fraction = _mm512_maskz_loadu_epi32(lanes, col_fraction + x);
  const __mmask16 next = _mm512_cmpge_epi32_mask(fraction, _mm512_set1_epi32(kHalfPixel));
  const __m512i at = _mm512_sub_epi32(
      _mm512_mask_add_epi32(index, next, index, _mm512_set1_epi32(1)), _mm512_set1_epi32(first));
  const __m512i window = _mm512_maskz_loadu_epi8(~0ull >> (64 - pixels * kBpp),
                                                 src_row + static_cast<size_t>(first) * kBpp);
  // The byte indices of each pixel: 2 at and 2 at + 1 for two bytes.
  const __m128i bytes =
      kBpp == 1
          ? _mm512_cvtepi32_epi8(at)
          : _mm256_castsi256_si128(_mm512_cvtepi32_epi16(_mm512_add_epi32(
                _mm512_mullo_epi32(at, _mm512_set1_epi32(0x0202)), _mm512_set1_epi32(0x0100))));
  const __m128i picked =
      _mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_castsi128_si512(bytes), window));
  if (kBpp * kLanes == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), picked);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), picked);
  }
  return true;
}

// Steps of 8 pixels of 2 bytes (16 of one byte), or of half as many in shrinks too strong for
// them; the pixels of steps that span more are copied by the C row.
template <size_t kBpp, NearestRowFn kRest>
void PickRow(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
             const int32_t* col_fraction, uint8_t* dst, size_t count) {
  constexpr size_t kStep = 16 / kBpp;
  constexpr size_t kHalf = kStep / 2;
  size_t x = 0;
  for (; x + kStep <= count; x += kStep) {
    if (PickRun<kBpp, kStep>(src_row, col_index, col_fraction, x, dst + x * kBpp)) continue;
    for (size_t h = x; h < x + kStep; h += kHalf) {
      if (!PickRun<kBpp, kHalf>(src_row, col_index, col_fraction, h, dst + h * kBpp)) {
        kRest(src_row, bpp, col_index + h, col_fraction + h, dst + h * kBpp, kHalf);
      }
    }
  }
  kRest(src_row, bpp, col_index + x, col_fraction + x, dst + x * kBpp, count - x);
}

// One wide chunk of kChunk bytes from the 128-byte window at window, its index bytes ready for
// the permute: bit 6 picks the window's half, bits 0 to 5 the byte within it.
template <size_t kChunk>
void PickWide(const uint8_t* window, const uint8_t* index, uint8_t* dst) {
  const __m512i low = _mm512_loadu_si512(window);
  const __m512i high = _mm512_loadu_si512(window + 64);
  if (kChunk == 64) {
    _mm512_storeu_si512(dst, _mm512_permutex2var_epi8(low, _mm512_loadu_si512(index), high));
  } else if (kChunk == 32) {
    const __m512i at =
        _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(low, at, high)));
  } else {
    const __m512i at =
        _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(index)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm512_castsi512_si128(_mm512_permutex2var_epi8(low, at, high)));
  }
}

// The plan's fields are read once: the stores through dst could alias them.
template <size_t kChunk>
void WideRow(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst) {
  const int32_t* windows = plan.windows;
  const int32_t* starts = plan.starts;
  const uint8_t* index = plan.index;
  const size_t chunks = plan.chunks;
  for (size_t c = 0; c < chunks; ++c) {
    PickWide<kChunk>(src_row + windows[c], index + kChunk * c, dst + starts[c]);
  }
}

}  // namespace

void NearestWideRow_AVX512VBMI(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst) {
  switch (plan.chunk) {
    case 64:
      WideRow<64>(src_row, plan, dst);
      break;
    case 32:
      WideRow<32>(src_row, plan, dst);
      break;
    case 16:
      WideRow<16>(src_row, plan, dst);
      break;
    default:
      break;
  }
}

void Nearest1Row_AVX512VBMI(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                            const int32_t* col_fraction, uint8_t* dst, size_t count) {
  PickRow<1, Nearest1Row_C>(src_row, bpp, col_index, col_fraction, dst, count);
}

void Nearest2Row_AVX512VBMI(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                            const int32_t* col_fraction, uint8_t* dst, size_t count) {
  PickRow<2, Nearest2Row_C>(src_row, bpp, col_index, col_fraction, dst, count);
}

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

// NEON rows of bit expansion and packing.
#include <arm_neon.h>
#include <string.h>

#include "mem/bit_rows.h"

namespace z32 {
namespace {

// Each pixel's bit in its packed byte, first pixel highest, for two packed bytes.
inline uint8x16_t PixelBits() {
  const uint8x8_t bits = vcreate_u8(0x0102040810204080ull);
  return vcombine_u8(bits, bits);
}

// A register holding packed bytes, each repeated eight times, becomes 0 or on per pixel.
inline uint8x16_t Expand(uint8x16_t repeated, uint8x16_t bits, uint8x16_t on) {
  return vandq_u8(vtstq_u8(repeated, bits), on);
}

// Each of 16 bytes becomes its pixel's bit when above the threshold and 0 otherwise. The bits of
// 8 bytes are disjoint, so three rounds of pairwise sums join them into their packed byte.
inline uint8x16_t Keep(uint8x16_t x, uint8x16_t threshold, uint8x16_t bits) {
  return vandq_u8(vcgtq_u8(x, threshold), bits);
}

}  // namespace

// 128 pixels from 16 packed bytes per step, then 16 from 2, then the C row; only the packed
// bytes of the run are read. Lookup k repeats packed bytes 2k and 2k + 1 eight times each.
void BitToByteRow_NEON(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on) {
  const uint8x16_t bits = PixelBits();
  const uint8x16_t value = vdupq_n_u8(on);
  const uint8x16_t first = vcombine_u8(vdup_n_u8(0), vdup_n_u8(1));
  const uint8x16_t two = vdupq_n_u8(2);
  size_t i = 0;
  for (; i + 128 <= count; i += 128) {
    const uint8x16_t x = vld1q_u8(src + i / 8);
    uint8x16_t index = first;
    for (int k = 0; k < 8; ++k) {
      vst1q_u8(dst + i + 16 * k, Expand(vqtbl1q_u8(x, index), bits, value));
      index = vaddq_u8(index, two);
    }
  }
  for (; i + 16 <= count; i += 16) {
    uint16_t pair;
    memcpy(&pair, src + i / 8, 2);
    const uint8x16_t x = vreinterpretq_u8_u16(vdupq_n_u16(pair));
    vst1q_u8(dst + i, Expand(vqtbl1q_u8(x, first), bits, value));
  }
  BitToByteRow_C(src + i / 8, dst + i, count - i, on);
}

// 64 bytes into 8 packed bytes per step, then 16 into 2, then the C row. The packed bytes are
// stored after their source bytes are read and lie before the next step's source, so packing in
// place (dst == src) is exact.
void ByteToBitRow_NEON(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold) {
  const uint8x16_t bits = PixelBits();
  const uint8x16_t limit = vdupq_n_u8(threshold);
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const uint8x16_t m0 = Keep(vld1q_u8(src + i), limit, bits);
    const uint8x16_t m1 = Keep(vld1q_u8(src + i + 16), limit, bits);
    const uint8x16_t m2 = Keep(vld1q_u8(src + i + 32), limit, bits);
    const uint8x16_t m3 = Keep(vld1q_u8(src + i + 48), limit, bits);
    const uint8x16_t pairs = vpaddq_u8(vpaddq_u8(m0, m1), vpaddq_u8(m2, m3));
    vst1_u8(dst + i / 8, vget_low_u8(vpaddq_u8(pairs, pairs)));
  }
  for (; i + 16 <= count; i += 16) {
    uint8x16_t m = Keep(vld1q_u8(src + i), limit, bits);
    m = vpaddq_u8(m, m);
    m = vpaddq_u8(m, m);
    m = vpaddq_u8(m, m);
    const uint16_t pair = vgetq_lane_u16(vreinterpretq_u16_u8(m), 0);
    memcpy(dst + i / 8, &pair, 2);
  }
  ByteToBitRow_C(src + i, dst + i / 8, count - i, threshold);
}

}  // namespace z32

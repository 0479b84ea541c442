// NEON rows of the pixel format conversions, 16 pixels at a time: the structure loads and
// stores split 24-bit pixels into their three bytes and join them again.
#include <arm_neon.h>

#include "mem/convert_rows.h"

namespace z32 {
namespace {

constexpr size_t kPixels = 16;

// The 16-bit words of pixels 0 to 7 and 8 to 15 from their bytes: each field is the top bits
// of its byte, inserted below the fields above it.
struct Words {
  uint16x8_t low, high;
};
inline Words Words555(uint8x16x3_t p) {
  // The first byte with its low three bits cleared, moved to bits 10 to 14; bit 15 stays 0.
  const uint8x16_t b0 = vandq_u8(p.val[0], vdupq_n_u8(0xF8));
  uint16x8_t low = vshll_n_u8(vget_low_u8(b0), 7);
  uint16x8_t high = vshll_high_n_u8(b0, 7);
  low = vsriq_n_u16(low, vshll_n_u8(vget_low_u8(p.val[1]), 8), 6);
  high = vsriq_n_u16(high, vshll_high_n_u8(p.val[1], 8), 6);
  return {vsriq_n_u16(low, vshll_n_u8(vget_low_u8(p.val[2]), 8), 11),
          vsriq_n_u16(high, vshll_high_n_u8(p.val[2], 8), 11)};
}
inline Words Words565(uint8x16x3_t p) {
  uint16x8_t low = vshll_n_u8(vget_low_u8(p.val[0]), 8);
  uint16x8_t high = vshll_high_n_u8(p.val[0], 8);
  low = vsriq_n_u16(low, vshll_n_u8(vget_low_u8(p.val[1]), 8), 5);
  high = vsriq_n_u16(high, vshll_high_n_u8(p.val[1], 8), 5);
  return {vsriq_n_u16(low, vshll_n_u8(vget_low_u8(p.val[2]), 8), 11),
          vsriq_n_u16(high, vshll_high_n_u8(p.val[2], 8), 11)};
}

// Each narrowed byte holds its field in its top bits; setting the bits below the field gives
// the widened byte whatever they held.
inline uint8x16_t Fill(uint8x8_t low, uint8x8_t high, uint8_t ones) {
  return vorrq_u8(vcombine_u8(low, high), vdupq_n_u8(ones));
}

}  // namespace

void Conv888To555Row_NEON(const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t body = count - count % kPixels;
  // A block is read whole before its words are written, so dst may be src.
  for (size_t i = 0; i < body; i += kPixels) {
    const Words w = Words555(vld3q_u8(src + 3 * i));
    vst1q_u8(dst + 2 * i, vreinterpretq_u8_u16(w.low));
    vst1q_u8(dst + 2 * i + 16, vreinterpretq_u8_u16(w.high));
  }
  Conv888To555Row_C(src + 3 * body, dst + 2 * body, count - body);
}

void Conv888To565Row_NEON(const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t body = count - count % kPixels;
  for (size_t i = 0; i < body; i += kPixels) {
    const Words w = Words565(vld3q_u8(src + 3 * i));
    vst1q_u8(dst + 2 * i, vreinterpretq_u8_u16(w.low));
    vst1q_u8(dst + 2 * i + 16, vreinterpretq_u8_u16(w.high));
  }
  Conv888To565Row_C(src + 3 * body, dst + 2 * body, count - body);
}

void Conv555To888Row_NEON(const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t body = count - count % kPixels;
  for (size_t i = 0; i < body; i += kPixels) {
    const uint16x8_t low = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i));
    const uint16x8_t high = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i + 16));
    uint8x16x3_t p;
    // Bits 10 to 14, 5 to 9 and 0 to 4 brought to the top of a byte; bit 15 falls away.
    p.val[0] = Fill(vshrn_n_u16(low, 7), vshrn_n_u16(high, 7), 7);
    p.val[1] = Fill(vshrn_n_u16(low, 2), vshrn_n_u16(high, 2), 7);
    p.val[2] = Fill(vmovn_u16(vshlq_n_u16(low, 3)), vmovn_u16(vshlq_n_u16(high, 3)), 7);
    vst3q_u8(dst + 3 * i, p);
  }
  Conv555To888Row_C(src + 2 * body, dst + 3 * body, count - body);
}

void Conv565To888Row_NEON(const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t body = count - count % kPixels;
  for (size_t i = 0; i < body; i += kPixels) {
    const uint16x8_t low = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i));
    const uint16x8_t high = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i + 16));
    uint8x16x3_t p;
    p.val[0] = Fill(vshrn_n_u16(low, 8), vshrn_n_u16(high, 8), 7);
    p.val[1] = Fill(vshrn_n_u16(low, 3), vshrn_n_u16(high, 3), 3);
    p.val[2] = Fill(vmovn_u16(vshlq_n_u16(low, 3)), vmovn_u16(vshlq_n_u16(high, 3)), 7);
    vst3q_u8(dst + 3 * i, p);
  }
  Conv565To888Row_C(src + 2 * body, dst + 3 * body, count - body);
}

// The bottom field from the word itself, everything above it from the word shifted down by one,
// which drops the middle field's lowest bit.
void Conv565To555Row_NEON(const uint8_t* src, uint8_t* dst, size_t count) {
  const size_t body = count - count % kPixels;
  const uint16x8_t bottom = vdupq_n_u16(0x001F);
  for (size_t i = 0; i < body; i += kPixels) {
    const uint16x8_t low = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i));
    const uint16x8_t high = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i + 16));
    vst1q_u8(dst + 2 * i, vreinterpretq_u8_u16(vbslq_u16(bottom, low, vshrq_n_u16(low, 1))));
    vst1q_u8(dst + 2 * i + 16, vreinterpretq_u8_u16(vbslq_u16(bottom, high, vshrq_n_u16(high, 1))));
  }
  Conv565To555Row_C(src + 2 * body, dst + 2 * body, count - body);
}

}  // namespace z32

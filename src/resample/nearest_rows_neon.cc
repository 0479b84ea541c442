// NEON shuffle rows of nearest-neighbour and monochrome scaling: one two-register table lookup
// per 16 bytes.
#include <arm_neon.h>

#include "resample/resample_rows.h"

namespace z32 {
namespace {

// The 16 bytes that chunk c picks from its 32-byte window. The lookup index is the mask byte's
// bits 0 to 3, with bit 7 (the second half) moved to bit 4; the bits in between come out zero.
uint8x16_t PickChunk(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks, size_t c,
                     uint8x16_t* mask_out) {
  const uint8x16_t m = vld1q_u8(masks + 16 * c);
  const uint8_t* window = src_row + windows[c];
  uint8x16x2_t halves;
  halves.val[0] = vld1q_u8(window);
  halves.val[1] = vld1q_u8(window + 16);
  *mask_out = m;
  return vqtbl2q_u8(halves, vbslq_u8(vdupq_n_u8(0x0F), m, vshrq_n_u8(m, 3)));
}

// 0xFF in each byte whose picked source byte has the bit that bits 4 to 6 of its mask byte name,
// counted from the top one.
uint8x16_t MonoBytes(uint8x16_t picked, uint8x16_t m) {
  // Shifting the byte left by the bit's position brings that bit to the top.
  const int8x16_t position = vreinterpretq_s8_u8(vandq_u8(vshrq_n_u8(m, 4), vdupq_n_u8(7)));
  const uint8x16_t top = vshlq_u8(picked, position);
  return vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(top), 7));
}

}  // namespace

void NearestShuffleRow_NEON(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                            uint8_t* dst, size_t bytes) {
  if (bytes < 16) return;
  const size_t full = bytes / 16;
  uint8x16_t m;
  for (size_t c = 0; c < full; ++c)
    vst1q_u8(dst + 16 * c, PickChunk(src_row, windows, masks, c, &m));
  if (bytes % 16) vst1q_u8(dst + bytes - 16, PickChunk(src_row, windows, masks, full, &m));
}

void MonoShuffleRow_NEON(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* line, size_t count) {
  if (count < 16) return;
  const size_t full = count / 16;
  uint8x16_t m;
  for (size_t c = 0; c < full; ++c) {
    const uint8x16_t picked = PickChunk(src_row, windows, masks, c, &m);
    vst1q_u8(line + 16 * c, MonoBytes(picked, m));
  }
  if (count % 16) {
    const uint8x16_t picked = PickChunk(src_row, windows, masks, full, &m);
    vst1q_u8(line + count - 16, MonoBytes(picked, m));
  }
}

}  // namespace z32

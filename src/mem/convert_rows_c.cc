// The C reference rows of the pixel format conversions.
#include "mem/convert_rows.h"

namespace z32 {
namespace {

// A 16-bit pixel is a little-endian word.
inline uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
inline void StoreWord(uint8_t* p, uint32_t word) {
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

// Narrowing keeps the top bits of each byte; bit 15 of a 5-5-5 word is written 0.
void Conv888To555Row_C(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i, src += 3, dst += 2) {
    uint32_t b0 = src[0], b1 = src[1], b2 = src[2];
    StoreWord(dst, (b0 >> 3) << 10 | (b1 >> 3) << 5 | b2 >> 3);
  }
}

// Widening puts each field at the top of its byte and fills the bits below it with ones, so
// that a full field widens to 0xFF; bit 15 is ignored.
void Conv555To888Row_C(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i, src += 2, dst += 3) {
    uint32_t word = LoadWord(src);
    dst[0] = static_cast<uint8_t>((word >> 10 & 0x1F) << 3 | 7);
    dst[1] = static_cast<uint8_t>((word >> 5 & 0x1F) << 3 | 7);
    dst[2] = static_cast<uint8_t>((word & 0x1F) << 3 | 7);
  }
}

void Conv888To565Row_C(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i, src += 3, dst += 2) {
    uint32_t b0 = src[0], b1 = src[1], b2 = src[2];
    StoreWord(dst, (b0 >> 3) << 11 | (b1 >> 2) << 5 | b2 >> 3);
  }
}

// The six-bit middle field gets two ones below it, the five-bit fields three.
void Conv565To888Row_C(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i, src += 2, dst += 3) {
    uint32_t word = LoadWord(src);
    dst[0] = static_cast<uint8_t>((word >> 11) << 3 | 7);
    dst[1] = static_cast<uint8_t>((word >> 5 & 0x3F) << 2 | 3);
    dst[2] = static_cast<uint8_t>((word & 0x1F) << 3 | 7);
  }
}

// The top field and the upper five middle bits move down by one, dropping the middle field's
// lowest bit; the bottom field stays.
void Conv565To555Row_C(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i, src += 2, dst += 2) {
    uint32_t word = LoadWord(src);
    StoreWord(dst, (word & 0xFFC0) >> 1 | (word & 0x1F));
  }
}

}  // namespace z32

// The C reference rows of bit expansion and packing.
#include "mem/bit_rows.h"

namespace z32 {

// A source byte is loaded only when its first pixel is reached, so the (count + 7) / 8 bytes of
// the packed row are all it reads.
void BitToByteRow_C(const uint8_t* src, uint8_t* dst, size_t count, uint8_t on) {
  size_t whole = count / 8;
  for (size_t i = 0; i < whole; ++i, dst += 8) {
    uint32_t bits = src[i];
    for (int b = 0; b < 8; ++b) dst[b] = (bits << b & 0x80) ? on : 0;
  }
  size_t rest = count % 8;
  if (rest) {
    uint32_t bits = src[whole];
    for (size_t b = 0; b < rest; ++b) dst[b] = (bits << b & 0x80) ? on : 0;
  }
}

// Each packed byte is stored only after its eight source bytes are read, and it lies at or
// before the first of them, so packing in place (dst == src) is exact.
void ByteToBitRow_C(const uint8_t* src, uint8_t* dst, size_t count, uint8_t threshold) {
  size_t whole = count / 8;
  for (size_t i = 0; i < whole; ++i, src += 8) {
    uint32_t bits = 0;
    for (int b = 0; b < 8; ++b) bits = bits << 1 | (src[b] > threshold);
    dst[i] = static_cast<uint8_t>(bits);
  }
  size_t rest = count % 8;
  if (rest) {
    // The pixels take the top bits; the bits after the last pixel are written 0.
    uint32_t bits = 0;
    for (size_t b = 0; b < rest; ++b) bits = bits << 1 | (src[b] > threshold);
    dst[whole] = static_cast<uint8_t>(bits << (8 - rest));
  }
}

}  // namespace z32

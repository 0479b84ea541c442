// Expansion of packed 1-bit rows into bytes and packing back.
#include <stddef.h>
#include <stdint.h>

#include "frame/reports.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Writes count bytes, on for a set bit and 0 for a clear one. A source byte is loaded only when
// its first pixel is reached, so the (count + 7) / 8 bytes of the packed row are all it reads.
void BitToByteRow(uint8_t* dst, const uint8_t* src, size_t count, uint8_t on) {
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

int BitToByte(uint8_t* dst, const uint8_t* src, uint32_t count, uint8_t on) {
  if (!dst || !src || count == 0) {
    Raise(kMemBitToByteBadArgument);
    return 0;
  }
  BitToByteRow(dst, src, count, on);
  return 1;
}

// Each packed byte is stored only after its eight source bytes are read, and it lies at or
// before the first of them, so packing in place (dst == src) is exact.
void ByteToBitRow(uint8_t* dst, const uint8_t* src, size_t count, uint8_t threshold) {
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

}  // namespace
}  // namespace z32

extern "C" int Z32_API zkMiscMemBitToByte(unsigned char* dst, const unsigned char* src,
                                          uint32_t count) {
  return z32::BitToByte(dst, src, count, 0xFF);
}

extern "C" int Z32_API zkMiscMemBitToByte1(unsigned char* dst, const unsigned char* src,
                                           uint32_t count) {
  return z32::BitToByte(dst, src, count, 0x01);
}

extern "C" int Z32_API zkMiscMemByteToBit(unsigned char* dst, const unsigned char* src,
                                          uint32_t count, uint32_t threshold) {
  if (!dst || !src || count == 0) {
    z32::Raise(z32::kMemByteToBitBadArgument);
    return 0;
  }
  // Only the low byte of the threshold counts.
  z32::ByteToBitRow(dst, src, count, static_cast<uint8_t>(threshold));
  return 1;
}

// Expansion of packed 1-bit rows into bytes and packing back.
#include <stddef.h>
#include <stdint.h>

#include "frame/reports.h"
#include "mem/bit_rows.h"
#include "z32misc.h"

namespace z32 {
namespace {

// The caller provides (count + 7) / 8 readable bytes at src and count writable bytes at dst,
// without overlap: a count of 10 reads 2 bytes and writes 10.
int BitToByte(uint8_t* dst, const uint8_t* src, uint32_t count, uint8_t on) {
  // A count of 0 is reported as an error here, although the rows themselves accept it.
  if (!dst || !src || count == 0) {
    Raise(kMemBitToByteBadArgument);
    return 0;
  }
  ActiveBitRows().bit_to_byte(src, dst, count, on);
  return 1;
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

// The comparison is strict: at threshold 128, byte 128 packs to 0 and 129 to 1. A threshold of 256
// acts as 0, so every nonzero byte sets its bit.
extern "C" int Z32_API zkMiscMemByteToBit(unsigned char* dst, const unsigned char* src,
                                          uint32_t count, uint32_t threshold) {
  if (!dst || !src || count == 0) {
    z32::Raise(z32::kMemByteToBitBadArgument);
    return 0;
  }
  // Only the low byte of the threshold counts.
  z32::ActiveBitRows().byte_to_bit(src, dst, count, static_cast<uint8_t>(threshold));
  return 1;
}

// Little-endian field access and size-checked buffers shared by the reader, writer and scaler.
#ifndef Z32RESIZE_BYTES_H_
#define Z32RESIZE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace z32 {

inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(LoadU32(p));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sizes a zero-filled buffer of bytes bytes, or returns false when that many cannot be had:
// more than the address space holds, or refused by the heap.
inline bool AllocateBytes(std::vector<uint8_t>* buffer, uint64_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
  try {
    buffer->assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace z32

#endif  // Z32RESIZE_BYTES_H_

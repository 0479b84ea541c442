// Little-endian field access and size-checked buffers shared by the reader, writer and scaler.
#ifndef Z32RESIZE_BYTES_H_
#define Z32RESIZE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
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

// Takes its blocks from calloc and leaves bytes that are sized without a value as calloc gave
// them: zero. A picture-sized block then costs no fill pass on the thread that sizes it; its pages
// are mapped when first written, by whichever of the library's threads writes them.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* block = n == 0 ? nullptr : std::calloc(n, sizeof(T));
    if (n != 0 && block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const ZeroedAllocator<U>&) const {
    return false;
  }
};

// Pixel rows. Sized only through AllocateBytes, which always takes a fresh block, so a byte sized
// without a value is always a zero from calloc, never one left by earlier use of the block.
using PixelBytes = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;

inline bool AllocateBytes(PixelBytes* buffer, uint64_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() / 2) return false;
  try {
    PixelBytes fresh;
    fresh.resize(static_cast<size_t>(bytes));
    buffer->swap(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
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

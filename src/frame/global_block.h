// Owner of one block of the global heap, and overflow-checked size arithmetic for such blocks.
#ifndef Z32_FRAME_GLOBAL_BLOCK_H_
#define Z32_FRAME_GLOBAL_BLOCK_H_

#include <stddef.h>

#include "frame/win32.h"

namespace z32 {

// a * b, or false when the product does not fit size_t.
inline bool MulSize(size_t a, size_t b, size_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}
// a + b, or false when the sum does not fit size_t.
inline bool AddSize(size_t a, size_t b, size_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

// Holds a global memory block and frees it when it goes out of scope, after undoing the locks
// it took itself. Moveable blocks are locked with Lock(); a fixed block's data is its handle.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  GlobalBlock(GlobalBlock&& other) noexcept { *this = static_cast<GlobalBlock&&>(other); }
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      locks_ = other.locks_;
      other.handle_ = nullptr;
      other.locks_ = 0;
    }
    return *this;
  }
  ~GlobalBlock() { Reset(); }

  // Allocates bytes with the given GMEM_ flags; an empty owner when the heap refuses.
  static GlobalBlock Alloc(UINT flags, size_t bytes) {
    GlobalBlock block;
    block.handle_ = GlobalAlloc(flags, bytes);
    return block;
  }

  explicit operator bool() const { return handle_ != nullptr; }
  HGLOBAL handle() const { return handle_; }

  // Locks the block and answers its data, or null when it cannot be locked.
  void* Lock() {
    void* data = handle_ ? GlobalLock(handle_) : nullptr;
    if (data) ++locks_;
    return data;
  }
  void Unlock() {
    if (locks_ > 0) {
      GlobalUnlock(handle_);
      --locks_;
    }
  }

  // Gives the block up to the caller, unlocked.
  HGLOBAL Release() {
    while (locks_ > 0) Unlock();
    HGLOBAL handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  void Reset() {
    if (HGLOBAL handle = Release()) GlobalFree(handle);
  }

 private:
  HGLOBAL handle_ = nullptr;
  int locks_ = 0;
};

}  // namespace z32

#endif  // Z32_FRAME_GLOBAL_BLOCK_H_

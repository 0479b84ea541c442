// Test buffers that sit flush against a no-access page, so that one byte read or written past
// the end (or, with kGuardBefore, before the start) faults even where no sanitizer runs.
#ifndef Z32_TESTS_SUPPORT_GUARDED_BUFFER_H_
#define Z32_TESTS_SUPPORT_GUARDED_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

namespace z32test {

enum GuardSide { kGuardAfter, kGuardBefore };

class GuardedBuffer {
 public:
  // size bytes (0 allowed), each set to fill.
  GuardedBuffer(size_t size, GuardSide side = kGuardAfter, uint8_t fill = 0xCD);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }

 private:
  void* mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_GUARDED_BUFFER_H_

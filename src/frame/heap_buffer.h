// Owner of per-call working memory of the vector paths, taken from the process heap.
#ifndef Z32_FRAME_HEAP_BUFFER_H_
#define Z32_FRAME_HEAP_BUFFER_H_

#include <stddef.h>
#include <stdlib.h>

namespace z32 {

// Holds one block of the process heap and frees it when it goes out of scope. This memory is
// never part of what a call must allocate: a caller that cannot have it runs its scalar rows,
// so the global-heap allocations and their failure points stay as they are.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  ~HeapBuffer() { free(data_); }

  // Replaces the block with one of bytes bytes (at least 1); false, and no block, when the heap
  // refuses.
  bool Allocate(size_t bytes) {
    free(data_);
    data_ = malloc(bytes ? bytes : 1);
    return data_ != nullptr;
  }

  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
};

}  // namespace z32

#endif  // Z32_FRAME_HEAP_BUFFER_H_

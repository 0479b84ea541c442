// Owner of per-call working memory of the vector paths, taken from the process heap.
#ifndef Z32_FRAME_HEAP_BUFFER_H_
#define Z32_FRAME_HEAP_BUFFER_H_

#include <stddef.h>

namespace z32 {

// Holds one block of the process heap and frees it when it goes out of scope. This memory is
// never part of what a call must allocate: a caller that cannot have it runs its scalar rows,
// so the global-heap allocations and their failure points stay as they are. The methods are
// out of line, so that no copy of them is built with a vector row's flags.
class HeapBuffer {
 public:
  HeapBuffer() = default;
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  ~HeapBuffer();

  // Replaces the block with one of bytes bytes (at least 1); false, and no block, when the heap
  // refuses.
  bool Allocate(size_t bytes);

  void* data() const { return data_; }

 private:
  void Release();

  void* data_ = nullptr;
};

}  // namespace z32

#endif  // Z32_FRAME_HEAP_BUFFER_H_

// Per-call working memory of the vector paths, from the process heap.
#include "frame/heap_buffer.h"

#include "frame/win32.h"

namespace z32 {

HeapBuffer::~HeapBuffer() {
  Release();
}

bool HeapBuffer::Allocate(size_t bytes) {
  Release();
  data_ = HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
  return data_ != nullptr;
}

void HeapBuffer::Release() {
  if (data_) HeapFree(GetProcessHeap(), 0, data_);
  data_ = nullptr;
}

}  // namespace z32

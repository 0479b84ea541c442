// A set of live block data pointers, so that a pointer is known to be ours before it is read.
#ifndef Z32WIN_SRC_POINTER_SET_H_
#define Z32WIN_SRC_POINTER_SET_H_

#include <stddef.h>
#include <stdint.h>

namespace z32win {

// Open addressing with linear probing over 16-byte aligned pointers, so that the values 0 (empty)
// and 1 (removed) can mark slots. Grows with calloc and reports failure instead of aborting. Not
// locked: its owner serialises access.
class PointerSet {
 public:
  constexpr PointerSet() = default;
  PointerSet(const PointerSet&) = delete;
  PointerSet& operator=(const PointerSet&) = delete;

  // False when the set could not grow; the pointer is then not in the set.
  bool Insert(const void* p);
  bool Contains(const void* p) const;
  void Erase(const void* p);

 private:
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kRemoved = 1;

  size_t Probe(uintptr_t key) const;
  bool Rehash(size_t capacity);

  uintptr_t* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two, or 0 before the first insertion
  size_t count_ = 0;
  size_t removed_ = 0;
};

}  // namespace z32win

#endif  // Z32WIN_SRC_POINTER_SET_H_

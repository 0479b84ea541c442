// The open-addressing pointer set behind the global heap's pointer checks.
#include "pointer_set.h"

#include <stdlib.h>

namespace z32win {

// Stores pointers as integers in a power-of-two array, where a search walks from the key's hashed
// slot to the first empty one. Insert rebuilds the array through Rehash before keys and removed
// marks together pass half of it. Erase leaves those marks, which Insert reuses and Rehash drops.
size_t PointerSet::Probe(uintptr_t key) const {
  // Aligned pointers carry no information in their low bits; a multiplicative hash spreads the
  // rest.
  uint64_t h = static_cast<uint64_t>(key >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & (capacity_ - 1);
}

bool PointerSet::Rehash(size_t capacity) {
  uintptr_t* slots = static_cast<uintptr_t*>(calloc(capacity, sizeof(uintptr_t)));
  // No field has changed yet, so a failed rebuild leaves the set intact.
  if (!slots) return false;
  uintptr_t* old = slots_;
  size_t old_capacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  removed_ = 0;
  for (size_t i = 0; i < old_capacity; ++i) {
    uintptr_t key = old[i];
    if (key == kEmpty || key == kRemoved) continue;
    size_t j = Probe(key);
    while (slots_[j] != kEmpty) j = (j + 1) & (capacity_ - 1);
    slots_[j] = key;
  }
  free(old);
  return true;
}

bool PointerSet::Insert(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (key == kEmpty || key == kRemoved) return false;
  // Keep at least half the slots empty so that probes stay short and always end.
  if ((count_ + removed_ + 1) * 2 > capacity_) {
    size_t wanted = 64;
    // With 64 slots, 32 keys grow it to 256; 10 keys and 22 marks rebuild it at 64.
    while (wanted < (count_ + 1) * 4) {
      if (wanted > SIZE_MAX / 2 / sizeof(uintptr_t)) return false;
      wanted *= 2;
    }
    if (!Rehash(wanted)) return false;
  }
  size_t i = Probe(key);
  // capacity_ means no removed slot seen yet. The walk still runs to an empty slot, since the key
  // may lie past a removed one.
  size_t reuse = capacity_;
  while (slots_[i] != kEmpty) {
    if (slots_[i] == key) return true;
    if (slots_[i] == kRemoved && reuse == capacity_) reuse = i;
    i = (i + 1) & (capacity_ - 1);
  }
  if (reuse != capacity_) {
    i = reuse;
    --removed_;
  }
  slots_[i] = key;
  ++count_;
  return true;
}

bool PointerSet::Contains(const void* p) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  // Before the first insertion slots_ is null, so probing must not start.
  if (capacity_ == 0 || key == kEmpty || key == kRemoved) return false;
  for (size_t i = Probe(key); slots_[i] != kEmpty; i = (i + 1) & (capacity_ - 1)) {
    if (slots_[i] == key) return true;
  }
  return false;
}

void PointerSet::Erase(const void* p) {
  uintptr_t key = reinterpret_cast<uintptr_t>(p);
  if (capacity_ == 0 || key == kEmpty || key == kRemoved) return;
  for (size_t i = Probe(key); slots_[i] != kEmpty; i = (i + 1) & (capacity_ - 1)) {
    if (slots_[i] == key) {
      // Emptying the slot would hide keys that were placed beyond it.
      slots_[i] = kRemoved;
      --count_;
      ++removed_;
      return;
    }
  }
}

}  // namespace z32win

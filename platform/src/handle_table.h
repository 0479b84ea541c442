// Fixed-capacity handle tables: slots reached through checked 32-bit handles.
#ifndef Z32WIN_SRC_HANDLE_TABLE_H_
#define Z32WIN_SRC_HANDLE_TABLE_H_

#include <stdint.h>

#include <mutex>

namespace z32win {

// The low four bits of every table handle name the table it belongs to. Fixed global blocks are
// data pointers, which are at least 16-byte aligned, so no table handle ever equals one.
enum HandleKind : uint32_t {
  kKindMoveable = 1,
  kKindGdi = 2,
  kKindWindow = 3,
  kKindDc = 4,
  kKindModule = 5,
};

// A handle packs slot index + 1 (bits 16-31, so it is never 0), the slot's generation (bits
// 4-15) and the kind (bits 0-3). The generation changes each time a slot is freed, so a stale
// handle stops matching once its slot is reused.
constexpr uint32_t kGenerationMask = 0xFFF;
constexpr uint32_t kMaxSlots = 0xFFFF;

inline uint32_t PackHandle(HandleKind kind, uint32_t index, uint32_t generation) {
  return ((index + 1) << 16) | ((generation & kGenerationMask) << 4) | kind;
}

template <typename Handle>
inline uint32_t HandleBits(Handle handle) {
  uintptr_t bits = reinterpret_cast<uintptr_t>(handle);
  // A pointer-sized value with bits above 32 can never be one of ours.
  return bits > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bits);
}

template <typename Handle>
inline Handle MakeHandle(uint32_t bits) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(bits));
}

// Slots of T, each in use or free, with a generation. Freed slots are reused oldest first, after
// every fresh slot has been handed out once, which keeps generations from wrapping soon. The
// caller holds mutex() around every call.
template <typename T, HandleKind kKind, uint32_t kCapacity>
class HandleTable {
  static_assert(kCapacity > 0 && kCapacity <= kMaxSlots);

 public:
  constexpr HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  std::mutex& mutex() { return mutex_; }

  // Claims a slot for value and answers its handle, or 0 when the table is full.
  uint32_t Add(const T& value) {
    uint32_t index;
    if (fresh_ < kCapacity) {
      index = fresh_++;
    } else if (free_count_ > 0) {
      index = free_ring_[free_head_];
      free_head_ = (free_head_ + 1) % kCapacity;
      --free_count_;
    } else {
      return 0;
    }
    Slot& slot = slots_[index];
    slot.value = value;
    slot.used = true;
    ++live_;
    return PackHandle(kKind, index, slot.generation);
  }

  // The value of a live handle of this table, or null for any other value.
  T* Find(uint32_t handle) {
    if ((handle & 0xF) != kKind) return nullptr;
    uint32_t index = (handle >> 16) - 1;
    if (index >= fresh_) return nullptr;  // also catches index 0 - 1 wrapping
    Slot& slot = slots_[index];
    if (!slot.used || ((handle >> 4) & kGenerationMask) != slot.generation) return nullptr;
    return &slot.value;
  }

  // Frees the slot of a live handle; false for any other value.
  bool Remove(uint32_t handle) {
    if (!Find(handle)) return false;
    uint32_t index = (handle >> 16) - 1;
    Slot& slot = slots_[index];
    slot.used = false;
    slot.value = T();
    slot.generation = (slot.generation + 1) & kGenerationMask;
    free_ring_[(free_head_ + free_count_) % kCapacity] = index;
    ++free_count_;
    --live_;
    return true;
  }

  // Calls f(handle, value) for every live slot.
  template <typename F>
  void ForEach(F f) {
    for (uint32_t i = 0; i < fresh_; ++i) {
      if (slots_[i].used) f(PackHandle(kKind, i, slots_[i].generation), slots_[i].value);
    }
  }

  int live() const { return live_; }

 private:
  struct Slot {
    T value{};
    uint16_t generation = 0;
    bool used = false;
  };

  std::mutex mutex_;
  Slot slots_[kCapacity];
  uint32_t free_ring_[kCapacity] = {};
  uint32_t fresh_ = 0;
  uint32_t free_head_ = 0;
  uint32_t free_count_ = 0;
  int live_ = 0;
};

}  // namespace z32win

#endif  // Z32WIN_SRC_HANDLE_TABLE_H_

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
  kKindHeap = 6,  // the process heap, the one handle of its kind
};

// A handle is a serial number (bits 4-31) and the kind (bits 0-3). Each table counts its serials
// up by one for every object it makes, whichever slot the object takes, and skips serials still
// live when the count wraps. A freed handle therefore stays dead until its table has made 2^28
// objects more, however often its slot is reused meanwhile; serials start at 0x1000 so that no
// handle is a small integer.
constexpr uint32_t kFirstSerial = 0x1000;
constexpr uint32_t kSerialLimit = 1u << 28;  // one past the largest serial
constexpr uint32_t kMaxSlots = 0xFFFF;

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

// Slots of T, each in use or free, found from their handle through an open-addressed index.
// Freed slots are reused oldest first, after every fresh slot has been handed out once. The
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
    uint32_t handle;
    // At most kCapacity - 1 other handles are live, so this ends.
    do {
      handle = (next_serial_ << 4) | kKind;
      next_serial_ = next_serial_ + 1 == kSerialLimit ? kFirstSerial : next_serial_ + 1;
    } while (Bucket(handle) != kNoBucket);
    Slot& slot = slots_[index];
    slot.value = value;
    slot.handle = handle;
    uint32_t b = Home(handle);
    while (buckets_[b] != 0) b = (b + 1) & kBucketMask;
    buckets_[b] = index + 1;
    ++live_;
    return handle;
  }

  // The value of a live handle of this table, or null for any other value.
  T* Find(uint32_t handle) {
    uint32_t b = Bucket(handle);
    return b == kNoBucket ? nullptr : &slots_[buckets_[b] - 1].value;
  }

  // Frees the slot of a live handle; false for any other value.
  bool Remove(uint32_t handle) {
    uint32_t b = Bucket(handle);
    if (b == kNoBucket) return false;
    uint32_t index = buckets_[b] - 1;
    Slot& slot = slots_[index];
    slot.value = T();
    slot.handle = 0;
    Unlink(b);
    free_ring_[(free_head_ + free_count_) % kCapacity] = index;
    ++free_count_;
    --live_;
    return true;
  }

  // Calls f(handle, value) for every live slot.
  template <typename F>
  void ForEach(F f) {
    for (uint32_t i = 0; i < fresh_; ++i) {
      if (slots_[i].handle != 0) f(slots_[i].handle, slots_[i].value);
    }
  }

  // Moves the serial count on as if count objects had been made and freed.
  void Skip(uint32_t count) {
    constexpr uint32_t kRange = kSerialLimit - kFirstSerial;
    next_serial_ = kFirstSerial + (next_serial_ - kFirstSerial + count % kRange) % kRange;
  }

  int live() const { return live_; }

 private:
  struct Slot {
    T value{};
    uint32_t handle = 0;  // 0 while the slot is free
  };

  // Twice the capacity, rounded up to a power of two, keeps probe runs short.
  static constexpr uint32_t BucketBits() {
    uint32_t bits = 1;
    while ((1u << bits) < 2 * kCapacity) ++bits;
    return bits;
  }
  static constexpr uint32_t kBucketBits = BucketBits();
  static constexpr uint32_t kBuckets = 1u << kBucketBits;
  static constexpr uint32_t kBucketMask = kBuckets - 1;
  static constexpr uint32_t kNoBucket = 0xFFFFFFFFu;

  // Consecutive serials spread over the buckets (Fibonacci hashing: the top bits of the product).
  static uint32_t Home(uint32_t handle) {
    return ((handle >> 4) * 0x9E3779B1u) >> (32 - kBucketBits);
  }

  // The bucket that holds a live handle, or kNoBucket.
  uint32_t Bucket(uint32_t handle) const {
    if ((handle & 0xF) != kKind) return kNoBucket;
    for (uint32_t b = Home(handle);; b = (b + 1) & kBucketMask) {
      uint32_t entry = buckets_[b];
      if (entry == 0) return kNoBucket;
      if (slots_[entry - 1].handle == handle) return b;
    }
  }

  // Empties bucket b and moves later entries of its probe run back, so that every entry stays
  // reachable from its home bucket without markers for removed ones.
  void Unlink(uint32_t b) {
    for (uint32_t j = b;;) {
      j = (j + 1) & kBucketMask;
      uint32_t entry = buckets_[j];
      if (entry == 0) break;
      uint32_t home = Home(slots_[entry - 1].handle);
      // The entry at j may stay when its home lies cyclically in (b, j].
      bool stays = b <= j ? (b < home && home <= j) : (b < home || home <= j);
      if (stays) continue;
      buckets_[b] = entry;
      b = j;
    }
    buckets_[b] = 0;
  }

  std::mutex mutex_;
  Slot slots_[kCapacity];
  uint32_t buckets_[kBuckets] = {};  // slot index + 1, or 0 for an empty bucket
  uint32_t free_ring_[kCapacity] = {};
  uint32_t fresh_ = 0;
  uint32_t free_head_ = 0;
  uint32_t free_count_ = 0;
  uint32_t next_serial_ = kFirstSerial;
  int live_ = 0;
};

// Each table's file moves its tables' serial counts on (Z32WinSkipHandles).
void SkipMoveableSerials(uint32_t count);
void SkipGdiSerials(uint32_t count);
void SkipWindowSerials(uint32_t count);

}  // namespace z32win

#endif  // Z32WIN_SRC_HANDLE_TABLE_H_

// The counts, offsets, random inputs and guarded placement of the row harness.
#include "support/row_harness.h"

namespace z32test {

uint32_t CaseSeed(const std::string& name, size_t count) {
  uint32_t hash = 2166136261u;
  for (char ch : name) hash = (hash ^ static_cast<uint8_t>(ch)) * 16777619u;
  // The product is cut to 32 bits, so 32-bit and 64-bit size_t give the same seed.
  return hash ^ static_cast<uint32_t>(count * 2654435761u);
}

std::vector<size_t> RowCounts() {
  // Three widths of the widest vector (64 bytes) plus one, then sizes past a few blocks.
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 3 * 64 + 1; ++n) counts.push_back(n);
  for (size_t n : {255, 256, 257, 1000, 4099}) counts.push_back(n);
  return counts;
}

std::vector<size_t> RowOffsets() {
  return {0, 1, 2, 3, 31};
}

int32_t RandomFraction(std::mt19937& rng) {
  static const int32_t kTurns[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  // Picks 0 to 4 take a listed value, so five draws in eight hit a turning point.
  const uint32_t pick = rng() % 8;
  return pick < 5 ? kTurns[pick] : static_cast<int32_t>(rng() & 0xFFFF);
}

std::vector<uint8_t> RandomBytes(size_t count, std::mt19937& rng) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

std::vector<int32_t> RandomIndices(size_t count, std::mt19937& rng) {
  // Steps of 0 (enlarging), 1 and more (shrinking), mixed along the run.
  static const int32_t kSteps[] = {0, 0, 0, 1, 1, 2, 3, 7};
  std::vector<int32_t> index(count);
  int32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    // Entry 0 takes no step, so the run starts at 0; steps 0, 2, 1 then give 0, 0, 2, 3.
    if (i) at += kSteps[rng() % 8];
    index[i] = at;
  }
  return index;
}

// Each call refills or replaces the whole buffer, so a block placed earlier in this arena is lost.
uint8_t* GuardedArena::Place(size_t bytes, size_t offset, uint8_t fill) {
  const size_t need = bytes + offset;
  if (!buffer_ || buffer_->size() < need) {
    // At least doubling keeps reallocations few as counts rise: a need of 5000 after 4096 gets
    // 8192.
    const size_t grown = buffer_ ? 2 * buffer_->size() : 4096;
    buffer_ = std::make_unique<GuardedBuffer>(need > grown ? need : grown, side_, fill);
  }
  uint8_t* begin = buffer_->data();
  const size_t size = buffer_->size();
  memset(begin, fill, size);
  if (side_ == kGuardAfter) {
    // With size 4096, bytes 10 and offset 3, the slack starts at 4093 and the block at 4083.
    slack_ = begin + size - offset;
    slack_size_ = offset;
    return slack_ - bytes;
  }
  slack_ = begin;
  slack_size_ = offset;
  return begin + offset;
}

// Finds stray writes too short to reach the guard page; with offset 0 there is no slack and the
// result is true.
bool GuardedArena::SlackIntact(uint8_t fill) const {
  for (size_t i = 0; i < slack_size_; ++i) {
    if (slack_[i] != fill) return false;
  }
  return true;
}

}  // namespace z32test

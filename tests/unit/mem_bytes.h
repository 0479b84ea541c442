// Byte-row helpers shared by the memory primitive tests: random rows and guarded buffers of bytes.
#ifndef Z32_TESTS_UNIT_MEM_BYTES_H_
#define Z32_TESTS_UNIT_MEM_BYTES_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>

#include "support/guarded_buffer.h"
#include "support/hex.h"

namespace z32test {

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// A guarded buffer holding bytes.
inline void Load(GuardedBuffer& buffer, const Bytes& bytes) {
  if (!bytes.empty()) memcpy(buffer.data(), bytes.data(), bytes.size());
}
inline Bytes Contents(const GuardedBuffer& buffer) {
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

constexpr GuardSide kBothSides[] = {kGuardAfter, kGuardBefore};

}  // namespace z32test

#endif  // Z32_TESTS_UNIT_MEM_BYTES_H_

// Byte-row helpers shared by the memory primitive tests: hex tables in, readable hex out.
#ifndef Z32_TESTS_UNIT_MEM_BYTES_H_
#define Z32_TESTS_UNIT_MEM_BYTES_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"

namespace z32test {

using Bytes = std::vector<uint8_t>;

// "12 34 56" -> {0x12, 0x34, 0x56}.
inline Bytes Hex(const char* text) {
  Bytes out;
  unsigned value;
  int used;
  while (sscanf(text, " %2x%n", &value, &used) == 1) {
    out.push_back(static_cast<uint8_t>(value));
    text += used;
  }
  return out;
}

// {0x12, 0x34} -> "12 34", for comparisons that print well.
inline std::string Show(const uint8_t* p, size_t n) {
  std::string out;
  char cell[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(cell, sizeof cell, i ? " %02X" : "%02X", p[i]);
    out += cell;
  }
  return out;
}
inline std::string Show(const Bytes& b) {
  return Show(b.data(), b.size());
}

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

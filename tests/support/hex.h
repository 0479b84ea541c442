// Bytes written as hex in tables ("12 34 / 56"), and bytes shown as hex in failures.
#ifndef Z32_TESTS_SUPPORT_HEX_H_
#define Z32_TESTS_SUPPORT_HEX_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace z32test {

using Bytes = std::vector<uint8_t>;

// "12 34 56" -> {0x12, 0x34, 0x56}: two hex digits a byte, bytes apart or together, with spaces
// or "/" between them where a table marks its rows. Anything else fails the test, so that a
// mistyped table cannot pass as a shorter one.
inline Bytes Hex(const char* text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  for (const char* p = text; *p;) {
    if (*p == ' ' || *p == '/' || *p == '\n') {
      ++p;
    } else if (digit(p[0]) >= 0 && p[1] && digit(p[1]) >= 0) {
      out.push_back(static_cast<uint8_t>(digit(p[0]) << 4 | digit(p[1])));
      p += 2;
    } else {
      ADD_FAILURE() << "bad hex at \"" << p << "\" in \"" << text << "\"";
      break;
    }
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

}  // namespace z32test

#endif  // Z32_TESTS_SUPPORT_HEX_H_

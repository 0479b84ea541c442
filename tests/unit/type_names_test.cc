// Type-name strings requested from the common library.
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/recorder.h"
#include "z32misc.h"

namespace {

using z32test::RecordedCalls;
using z32test::ResetRecorder;

struct Case {
  uint32_t code;
  int requested;  // the string number passed to c32GetString
  int result;
};

// Calls fn with a real buffer and with a null one, and checks the one c32GetString call each
// makes: the string number, and the caller's second and third values passed on unchanged.
void Check(int (*fn)(uint32_t, intptr_t, intptr_t), const std::vector<Case>& cases) {
  char buffer[64];
  const struct {
    intptr_t value2, value3;
  } kValues[] = {{reinterpret_cast<intptr_t>(buffer), sizeof buffer}, {0, -12345}};
  for (const Case& c : cases) {
    for (const auto& v : kValues) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << ", value3 " << v.value3);
      ResetRecorder();
      EXPECT_EQ(fn(c.code, v.value2, v.value3), c.result);
      std::vector<Z32CommCall> calls = RecordedCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].kind, Z32COMM_CALL_GET_STRING);
      EXPECT_EQ(calls[0].first, c.requested);
      EXPECT_EQ(calls[0].value2, v.value2);
      EXPECT_EQ(calls[0].value3, v.value3);
    }
  }
}

TEST(TypeNames, ImageTypes) {
  Check(z32GetImageTypeString, {
                                   {1, 15113, 15113},
                                   {2, 15110, 15110},
                                   {4, 15107, 15107},
                                   {8, 15106, 15106},
                                   {16, 15109, 15109},
                                   {32, 15112, 15112},
                                   {64, 15104, 15104},
                                   {256, 15109, 15109},
                                   {512, 15115, 15115},
                                   {1024, 15114, 15114},
                                   {2048, 15116, 15116},
                                   // Unlisted: the fallback is requested, the result is 0.
                                   {0, 15118, 0},
                                   {3, 15118, 0},
                                   {128, 15118, 0},
                                   {257, 15118, 0},
                                   {4096, 15118, 0},
                                   {0x80000000u, 15118, 0},
                                   {0xFFFFFFFFu, 15118, 0},
                               });
}

TEST(TypeNames, CompressionTypes) {
  std::vector<Case> cases;
  for (uint32_t code = 0; code <= 11; ++code)
    cases.push_back({code, 15600 + static_cast<int>(code), 15600 + static_cast<int>(code)});
  for (uint32_t code : {12u, 20u, 15600u, 0x80000000u, 0xFFFFFFFFu})
    cases.push_back({code, 15620, 0});
  Check(z32GetCompressTypeString, cases);
}

}  // namespace

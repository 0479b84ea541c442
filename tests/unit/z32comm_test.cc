// The stand-in common library's own promises: bounded, terminated texts and positional answers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "support/recorder.h"
#include "z32comm.h"

namespace {

intptr_t Buffer(char* p) {
  return reinterpret_cast<intptr_t>(p);
}

TEST(CommonLibrary, GetStringWritesABoundedTerminatedName) {
  // Listed numbers and the two fallbacks all have a name, and the fallbacks differ from the rest.
  char unknown_image[64], unknown_compression[64], image[64], compression[64];
  EXPECT_NE(c32GetString(15118, Buffer(unknown_image), sizeof unknown_image), 0);
  EXPECT_NE(c32GetString(15620, Buffer(unknown_compression), sizeof unknown_compression), 0);
  EXPECT_NE(c32GetString(15113, Buffer(image), sizeof image), 0);
  EXPECT_NE(c32GetString(15600, Buffer(compression), sizeof compression), 0);
  for (const char* name : {unknown_image, unknown_compression, image, compression}) {
    EXPECT_GT(strlen(name), 0u);
  }
  EXPECT_STRNE(unknown_image, image);
  EXPECT_STRNE(unknown_compression, compression);

  // Small buffers get the name's start and a terminator, and nothing past their size.
  std::string full = image;
  for (int size : {1, 2, 5}) {
    SCOPED_TRACE(size);
    char small[8];
    memset(small, '#', sizeof small);
    c32GetString(15113, Buffer(small), size);
    EXPECT_EQ(std::string(small), full.substr(0, size - 1));
    for (int i = size; i < 8; ++i) EXPECT_EQ(small[i], '#');
  }
  // Nothing to write into: no buffer, or no room at all.
  char untouched[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(c32GetString(15113, 0, 64), 0);
  c32GetString(15113, Buffer(untouched), 0);
  c32GetString(15113, Buffer(untouched), -1);
  EXPECT_EQ(memcmp(untouched, "####", 4), 0);
}

TEST(CommonLibrary, GetErrExtBoundsTheTextToTheGivenSize) {
  c32SetDLLErrInfo("abcdef", 1, 2, 3, 4, 5);
  for (int size : {1, 4, 7, 260}) {
    SCOPED_TRACE(size);
    char text[300];
    memset(text, '#', sizeof text);
    int32_t v[5] = {-1, -1, -1, -1, -1};
    c32GetDLLErrExtA(&v[0], &v[1], &v[2], &v[3], &v[4], text, size);
    EXPECT_EQ(std::string(text), std::string("abcdef").substr(0, size - 1));
    EXPECT_EQ(text[size], '#');
    const int32_t want[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(memcmp(v, want, sizeof v), 0);
  }
  // A report that names a module and no text comes back with an empty text here.
  c32SetDLLErrInfo("old text", 1, 2, 3, 4, 5);
  c32SetDLLErrInfoExtA(nullptr, 6, 7, 8, 9, 10);
  char text[260] = "x";
  int32_t v[5] = {};
  c32GetDLLErrExtA(&v[0], &v[1], &v[2], &v[3], &v[4], text, sizeof text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(v[0], 6);
  EXPECT_EQ(v[4], 10);
}

}  // namespace

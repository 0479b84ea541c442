// What the writers of every format take from the command line beside the picture.
#ifndef Z32RESIZE_WRITE_SETTINGS_H_
#define Z32RESIZE_WRITE_SETTINGS_H_

#include <string>

namespace z32 {

// The PNG pixels' compression when --compression is not given: a zlib method chosen for each
// band of rows from the picture's kind and the rows' filtered bytes (see png_deflate.cc).
constexpr int kPngAutomaticLevel = -1;
constexpr int kDefaultPngCompression = kPngAutomaticLevel;

struct WriteSettings {
  int png_compression = kDefaultPngCompression;  // 0 (stored) to 9 (smallest), or automatic
  unsigned threads = 1;                          // at least 1
  // Where a writer puts one line when the file it wrote differs from what was asked in a way
  // that keeps the pixels (an encoder that ignored a compression option); nullptr drops it.
  std::string* note = nullptr;
};

}  // namespace z32

#endif  // Z32RESIZE_WRITE_SETTINGS_H_

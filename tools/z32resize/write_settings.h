// What the writers of every format take from the command line beside the picture.
#ifndef Z32RESIZE_WRITE_SETTINGS_H_
#define Z32RESIZE_WRITE_SETTINGS_H_

#include <string>

namespace z32 {

// zlib level of PNG pixels when --compression is not given: the lowest whose files stay within
// 5% of level 6's for photographs, grey pictures and palettes alike, at less than half its time.
constexpr int kDefaultPngCompression = 4;

struct WriteSettings {
  int png_compression = kDefaultPngCompression;  // 0 (stored) to 9 (smallest)
  unsigned threads = 1;                          // at least 1
  // Where a writer puts one line when the file it wrote differs from what was asked in a way
  // that keeps the pixels (an encoder that ignored a compression option); nullptr drops it.
  std::string* note = nullptr;
};

}  // namespace z32

#endif  // Z32RESIZE_WRITE_SETTINGS_H_

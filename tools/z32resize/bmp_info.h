// The --info lines of a BMP file.
#ifndef Z32RESIZE_BMP_INFO_H_
#define Z32RESIZE_BMP_INFO_H_

#include <cstdint>
#include <string>

#include "input_file.h"

namespace z32 {

// The lines that describe the BMP file in input, each ending in a newline: its header fields,
// and the code it is scaled with or "none" for a file that is read only to be described (RLE).
// false with a one-line reason in *error.
bool DescribeBmp(InputFile* input, uint64_t max_pixel_bytes, std::string* text, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_BMP_INFO_H_

// Reading BMP files into a Bitmap, every header field checked before anything is allocated.
#ifndef Z32RESIZE_BMP_READER_H_
#define Z32RESIZE_BMP_READER_H_

#include <string>

#include "bitmap.h"

namespace z32 {

// Reads the BMP file at path. On failure returns false with a one-line reason in *error (not
// naming the file), and *bitmap is unspecified.
bool ReadBmp(const std::string& path, Bitmap* bitmap, std::string* error);

// Name of a compression value for messages and --info ("BI_RGB", "RLE8", "compression 9").
std::string CompressionName(uint32_t compression, uint32_t header_size);

}  // namespace z32

#endif  // Z32RESIZE_BMP_READER_H_

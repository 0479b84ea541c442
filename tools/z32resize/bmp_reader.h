// Reading BMP files into a Bitmap, every header field checked before anything is allocated.
#ifndef Z32RESIZE_BMP_READER_H_
#define Z32RESIZE_BMP_READER_H_

#include <cstdint>
#include <string>

#include "bitmap.h"
#include "input_file.h"

namespace z32 {

// Reads a BMP file from input. A picture whose pixel rows would take more than max_pixel_bytes
// is refused before anything is allocated. On failure returns false with a one-line reason in
// *error (not naming the file), and *bitmap is unspecified.
bool ReadBmp(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error);

// Reads a BMP file for --info: as ReadBmp, except that an RLE picture is taken too. Its runs
// are checked against the picture's bounds and palette without being decoded; *bitmap then
// holds its header fields and compression, no rows, and *scalable is false.
bool InspectBmp(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, bool* scalable,
                std::string* error);

// Name of a compression value for messages and --info ("BI_RGB", "RLE8", "compression 9").
std::string CompressionName(uint32_t compression, uint32_t header_size);

}  // namespace z32

#endif  // Z32RESIZE_BMP_READER_H_

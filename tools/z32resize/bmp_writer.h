// Writing a Bitmap as a BMP file that other readers open.
#ifndef Z32RESIZE_BMP_WRITER_H_
#define Z32RESIZE_BMP_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "bitmap.h"
#include "write_settings.h"

namespace z32 {

// Bytes of the file WriteBmp makes of bitmap.
uint64_t BmpFileSize(const Bitmap& bitmap);

// Turns a picture read from a PNG into one that WriteBmp takes, where the BMP format lacks its
// kind of pixels; a picture read from a BMP is left as it is. false with *error on failure.
bool MakeBmpForm(Bitmap* bitmap, std::string* error);

// Writes bitmap to file: a 40-byte info header, or V4 when an alpha mask needs one, the masks of
// a bit-field image, the palette and the rows in their order, with the orientation kept. A
// resolution above kMaxDensity pixels per metre on either axis is written as 0 x 0 (unknown),
// so that the file reads back. On failure returns false with a one-line reason in *error.
bool WriteBmp(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
              std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_BMP_WRITER_H_

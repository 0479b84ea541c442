// Reading and writing JPEG files through libjpeg-turbo; without it, each call says so.
#ifndef Z32RESIZE_JPEG_IO_H_
#define Z32RESIZE_JPEG_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bitmap.h"
#include "input_file.h"
#include "write_settings.h"

namespace z32 {

// The message of every JPEG call in a build without libjpeg-turbo.
extern const char kNoJpegSupport[];

// True when this build reads and writes JPEG files.
bool JpegSupported();

// The libjpeg-turbo version this build was made with, or "" without JPEG support.
std::string JpegLibraryVersion();

// True when bytes start with a JPEG start-of-image marker and another marker (count of at
// least 3 needed).
bool HasJpegSignature(const uint8_t* bytes, size_t count);

// Reads a JPEG file from input: grey pictures as 8-bit indices into a grey ramp, colour ones
// as 24-bit pixels, rows top first; the ICC profile, EXIF data and JFIF density are kept in
// bitmap->jpeg, the EXIF orientation is not applied. CMYK and YCCK are refused, and so is any
// damage libjpeg-turbo finds, even where it could go on. A picture whose rows would take more
// than max_pixel_bytes is refused before they are allocated. false with a one-line reason in
// *error.
bool ReadJpeg(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error);

// For --info: the lines that describe the JPEG file in input, each ending in a newline. The
// picture is decoded whole, so damage is reported. false with a one-line reason in *error.
bool DescribeJpeg(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                  std::string* error);

// Most pixels a side of a JPEG file libjpeg-turbo writes.
constexpr int32_t kMaxJpegSide = 65500;

// Refuses a picture with transparency, which a JPEG file cannot hold, and one with a side
// above kMaxJpegSide.
bool MakeJpegForm(Bitmap* bitmap, std::string* error);

// Writes bitmap to file as a baseline JPEG at bitmap.jpeg.quality: grey when every palette
// entry is grey, colour otherwise; a picture read from a JPEG keeps its ICC profile, EXIF data
// and JFIF density, any other has its density written in dots per inch. false with a one-line
// reason in *error.
bool WriteJpeg(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
               std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_JPEG_IO_H_

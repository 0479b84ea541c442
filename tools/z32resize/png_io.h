// Reading and writing PNG files through libpng; without it, each call says so.
#ifndef Z32RESIZE_PNG_IO_H_
#define Z32RESIZE_PNG_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bitmap.h"
#include "input_file.h"
#include "write_settings.h"

namespace z32 {

// The message of every PNG call in a build without libpng.
extern const char kNoPngSupport[];

// Most bytes any chunk beside the pixel data may take in memory when a PNG file is read (an
// ICC profile once inflated); a larger one makes the file refused.
constexpr uint64_t kMaxChunkBytes = 8 << 20;

// True when this build reads and writes PNG files.
bool PngSupported();

// The library this build reads and writes PNG files with ("libpng 1.6.39", "Windows Imaging
// Component"), or "" without PNG support.
std::string PngLibraryName();

// True when bytes start with the PNG signature (count of at least 8 needed).
bool HasPngSignature(const uint8_t* bytes, size_t count);

// Reads a PNG file from input into a Bitmap of the same kind of pixels, rows top first. A
// picture whose rows would take more than max_pixel_bytes is refused before they are
// allocated; 16 bits per channel are refused. false with a one-line reason in *error.
bool ReadPng(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error);

// For --info: the lines that describe the PNG file in input, each ending in a newline. A
// picture ReadPng takes is read whole, so damage is reported; a 16-bit one is described from
// its header as not scalable. false with a one-line reason in *error.
bool DescribePng(InputFile* input, uint64_t max_pixel_bytes, std::string* text, std::string* error);

// Writes bitmap to file as a PNG of the same kind: a picture read from a PNG keeps its colour
// type and bit depth, one read from a BMP becomes palette, RGB or RGBA. The pixels are
// compressed at settings.png_compression on up to settings.threads threads, to the same bytes
// at every thread count. false with a one-line reason in *error.
bool WritePng(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
              std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_PNG_IO_H_

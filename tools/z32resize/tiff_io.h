// Reading and writing TIFF files through libtiff; without it, each call says so.
#ifndef Z32RESIZE_TIFF_IO_H_
#define Z32RESIZE_TIFF_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bitmap.h"
#include "input_file.h"
#include "write_settings.h"

namespace z32 {

// The message of every TIFF call in a build without libtiff.
extern const char kNoTiffSupport[];

// Most bytes a TIFF file may have: it is read whole, as its parts may lie anywhere in it.
constexpr uint64_t kMaxTiffFileBytes = uint64_t{4} << 30;

// True when this build reads and writes TIFF files.
bool TiffSupported();

// The libtiff version this build runs with, or "" without TIFF support.
std::string TiffLibraryVersion();

// True when bytes start with a TIFF or BigTIFF header of either byte order (count of at least
// 4 needed).
bool HasTiffSignature(const uint8_t* bytes, size_t count);

// Reads the first page of a TIFF file from input, rows top first, in strips of contiguous
// samples: 1, 2, 4 and 8-bit grey (either photometric) and palette pictures as indices, with
// the palette of their levels or colour map; 8-bit RGB as 24-bit pixels and RGBA with
// unassociated alpha as 32-bit ones. The compression, photometric interpretation, resolution
// and orientation tag are kept in bitmap->tiff, the orientation not applied; a file of several
// pages leaves a note saying that only the first was read. Other kinds of pictures and
// compressions are refused, naming what they are. A picture whose rows would take more than
// max_pixel_bytes is refused before they are allocated. false with a one-line reason in *error.
bool ReadTiff(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error);

// For --info: the lines that describe the TIFF file in input, each ending in a newline. The
// first page is read whole, so damage is reported. false with a one-line reason in *error.
bool DescribeTiff(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                  std::string* error);

// Writes bitmap to file as a one-page TIFF: a picture read from a TIFF with the compression,
// photometric interpretation, colour map, resolution and orientation tag of the input; any
// other as grey (min-is-black) when its palette is an even grey ramp, else palette, RGB, or
// RGBA when it has transparency, CCITT G4 for 1-bit grey and LZW for the rest, with its
// density in pixels per centimetre. false with a one-line reason in *error.
bool WriteTiff(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
               std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_TIFF_IO_H_

// The parts of PNG reading and writing that do not depend on the codec: what a colour type
// means for the pixels held, what a file carries beside them, the --info lines and what a
// written file is to hold. Both the libpng and the Windows Imaging Component code use them.
#ifndef Z32RESIZE_PNG_COMMON_H_
#define Z32RESIZE_PNG_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "bitmap.h"

namespace z32 {

enum PngColourType {
  kPngGrey = 0,
  kPngRgb = 2,
  kPngPalette = 3,
  kPngGreyAlpha = 4,
  kPngRgba = 6,
};

// The refusal of a file of 16 bits per channel.
extern const char kPngSixteenBits[];

const char* PngColourTypeName(int colour_type);
int PngChannels(int colour_type);
PixelFormat PngIndexFormat(int bits);

// First palette index at or past colours in a picture of packed indices, or -1.
int64_t PngFirstIndexOutside(const Bitmap& bitmap, size_t colours);

// What the header and the chunks before the pixels say that the pixels held depend on.
struct PngChunkValues {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  int palette_count = 0;
  uint8_t palette[3 * 256] = {};  // red, green, blue
  int alpha_count = 0;
  uint8_t alpha[256] = {};
  bool has_key = false;
  uint16_t key[3] = {0, 0, 0};  // grey, or red, green, blue
  bool has_gamma = false;
  uint32_t gamma = 0;
  int srgb_intent = -1;
  bool has_chromaticities = false;
  int32_t chromaticities[8] = {};
  bool has_phys = false;
  uint32_t phys_x = 0;
  uint32_t phys_y = 0;
  int phys_unit = 0;
};

// Starts *result from the header: its size, origin and PNG kind. A picture too large, or of 16
// bits per channel unless header_only_for_16_bits, is refused with a one-line *error; a 16-bit
// one taken is then complete without pixels.
bool BeginPngBitmap(const PngChunkValues& h, bool header_only_for_16_bits, Bitmap* result,
                    std::string* error);

// Sets the bits, pixel format, palette and masks of the PNG's colour type; true when its rows
// are held with blue before red.
bool SetPngPixelKind(const PngChunkValues& h, Bitmap* result);

// Carries what the PNG holds beside its pixels, but for an ICC profile, into result->png, and
// its resolution.
void CarryPngExtras(const PngChunkValues& h, Bitmap* result);

// The --info lines of a PNG file read into bitmap; scalable is false for 16 bits per channel.
std::string PngInfoText(const Bitmap& bitmap, bool scalable);

// What a PNG file written of a picture holds.
struct PngPlan {
  int colour_type = 0;
  int bit_depth = 8;
  bool bgr = false;      // rows hold blue before red
  bool convert = false;  // rows go through RowToRgba
  int palette_count = 0;
  uint8_t palette[3 * 256] = {};  // red, green, blue
  int alpha_count = 0;
  uint8_t alpha[256] = {};
  bool has_key = false;
  uint16_t key[3] = {0, 0, 0};  // grey, or red, green, blue
};

// The plan of a PNG of bitmap: a picture read from a PNG keeps its colour type and bit depth,
// one read from a BMP becomes palette, RGB or RGBA.
void PlanPng(const Bitmap& bitmap, PngPlan* plan);

}  // namespace z32

#endif  // Z32RESIZE_PNG_COMMON_H_

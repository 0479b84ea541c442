// The parts of JPEG reading and writing that do not depend on the codec: what a file carries
// beside its pixels, the --info lines and what a written file is to hold, and the rows handed to
// the encoder. Both the libjpeg-turbo and the Windows Imaging Component code use them.
#ifndef Z32RESIZE_JPEG_COMMON_H_
#define Z32RESIZE_JPEG_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap.h"

namespace z32 {

// "Exif" and two zero bytes open the APP1 marker of EXIF data.
extern const uint8_t kJpegExifName[6];

// The data of one marker is at most 65533 bytes: its length field counts itself.
constexpr size_t kMaxJpegMarkerData = 65533;

// The value of the EXIF orientation tag in exif (an APP1 marker's data, name first), or 0 when
// the data has none or is cut short.
int JpegExifOrientation(const std::vector<uint8_t>& exif);

// Keeps a JFIF density in result->jpeg and, when it is in dots per inch or per centimetre, in
// pixels per metre as the other formats hold it.
void CarryJpegDensity(uint8_t unit, uint16_t x_density, uint16_t y_density, Bitmap* result);

// The --info lines of a JPEG file read into bitmap, each ending in a newline.
std::string JpegInfoText(const Bitmap& bitmap, const char* colour_space, int components,
                         bool progressive);

// What a JPEG file written of a picture holds.
struct JpegPlan {
  bool grey = false;          // one component; otherwise blue-green-red rows
  bool rows_as_held = false;  // the bitmap's rows are the encoder's lines as they are
  int quality = kDefaultJpegQuality;
  bool write_jfif = true;
  uint8_t density_unit = 0;  // an aspect ratio of 1:1 unless told otherwise
  uint16_t x_density = 1;
  uint16_t y_density = 1;
  const std::vector<uint8_t>* exif = nullptr;
  const std::vector<uint8_t>* icc = nullptr;
};

// The plan of a JPEG of bitmap: grey when every palette entry is grey, colour otherwise; a
// picture read from a JPEG keeps its JFIF density, EXIF data (when it fits one marker) and ICC
// profile (when at most max_icc_bytes), any other has its density written in dots per inch.
void PlanJpeg(const Bitmap& bitmap, size_t max_icc_bytes, JpegPlan* plan);

// Line y of the picture (0 its top row) as the encoder takes it: grey levels or blue-green-red
// triples. Either a row of bitmap itself or line, filled with the help of rgba; line holds
// 3 * width bytes and rgba 4 * width, both unused when plan.rows_as_held.
const uint8_t* JpegLine(const Bitmap& bitmap, const JpegPlan& plan, int32_t y, uint8_t* rgba,
                        uint8_t* line);

}  // namespace z32

#endif  // Z32RESIZE_JPEG_COMMON_H_

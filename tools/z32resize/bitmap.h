// The picture z32resize works on: a BMP file's pixel rows, palette and masks, as read or written.
#ifndef Z32RESIZE_BITMAP_H_
#define Z32RESIZE_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace z32 {

// Largest width or height taken in or given out. The library indexes source pixels in 16 bits,
// and an output should be fit to scale again.
constexpr int64_t kMaxSide = 65536;

// Outputs are kept below 2 GiB, the most that every BMP reader's signed sizes hold; inputs
// may ask for as much pixel memory unless the command line allows more.
constexpr uint64_t kMaxOutputBytes = 0x7FFFFFFF;
constexpr uint64_t kDefaultMaxInputBytes = kMaxOutputBytes;

// Densities above this (25,400 dots per inch) describe no real device: the BMP reader takes
// them for a damaged header, so the BMP writer never writes one (it writes 0, unknown, instead).
constexpr int32_t kMaxDensity = 1000000;

// Compression values of the info header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

// Pixel layouts the tool handles, each with its own way into the library's rows.
enum class PixelFormat {
  kMono,       // 1 bit per pixel, palette indices
  kIndex2,     // 2 bits per pixel (PNG only), widened to one byte per index for scaling
  kIndex4,     // 4 bits per pixel, widened to one byte per index for scaling
  kIndex8,     // 8 bits per pixel
  kRgb555,     // 16-bit 5-5-5, bit 15 unused
  kRgb565,     // 16-bit 5-6-5, widened to 24-bit for scaling
  kRgb24,      // 3 bytes per pixel
  kRgb32,      // 4 bytes per pixel, every channel a whole byte
  kMasked32,   // 32-bit with channels at arbitrary bit positions, unpacked to bytes for scaling
  kGreyAlpha,  // grey byte then alpha byte (PNG only)
};

// True for the palette-index formats (1, 2, 4 and 8 bits per pixel).
inline bool IsIndexedFormat(PixelFormat format) {
  return format == PixelFormat::kMono || format == PixelFormat::kIndex2 ||
         format == PixelFormat::kIndex4 || format == PixelFormat::kIndex8;
}

// The file format a picture was read from, which the output keeps unless told otherwise.
enum class Origin { kBmp, kPng, kJpeg, kTiff };

enum Channel { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

// What a PNG file holds beside its pixels, carried into a PNG output. PNG colour types are
// 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
struct PngExtras {
  int colour_type = -1;
  int bit_depth = 0;
  bool interlaced = false;
  std::vector<uint8_t> palette_alpha;  // tRNS of a palette: one alpha per entry, maybe fewer
  bool has_key = false;                // tRNS of grey (key[0]) or RGB: a colour drawn clear
  uint16_t key[3] = {0, 0, 0};
  bool has_gamma = false;
  uint32_t gamma = 0;    // gAMA, times 100000
  int srgb_intent = -1;  // sRGB rendering intent, -1 for none
  bool has_chromaticities = false;
  int32_t chromaticities[8] = {};  // cHRM: white x, y, red x, y, green x, y, blue x, y
  std::string icc_name;            // iCCP, with its profile
  std::vector<uint8_t> icc_profile;
  bool has_aspect = false;  // pHYs without a unit: the pixel aspect ratio only
  uint32_t aspect[2] = {0, 0};
};

// The quality a JPEG output is written at unless --quality says otherwise.
constexpr int kDefaultJpegQuality = 90;

// What a JPEG file holds beside its pixels, carried into a JPEG output, and the quality that
// output is written at.
struct JpegExtras {
  std::vector<uint8_t> icc_profile;  // reassembled from its APP2 markers
  std::vector<uint8_t> exif;         // the APP1 marker's data from "Exif" on, kept byte for byte
  bool has_jfif = false;             // a JFIF marker, with its density
  uint8_t density_unit = 0;          // 0 aspect ratio only, 1 per inch, 2 per centimetre
  uint16_t x_density = 0;
  uint16_t y_density = 0;
  int quality = kDefaultJpegQuality;
};

// What a TIFF file's first page holds beside its pixels, carried into a TIFF output. The
// values are those of the TIFF tags of the same names.
struct TiffExtras {
  uint16_t compression = 1;
  uint16_t photometric = 0;
  uint16_t predictor = 1;
  uint32_t group3_options = 0;
  uint16_t fill_order = 1;
  uint16_t orientation = 1;
  uint16_t resolution_unit = 0;  // 0 when the file gives no resolution
  float x_resolution = 0;
  float y_resolution = 0;
  std::vector<uint16_t> colour_map;  // all red, then green, then blue entries, as in the file
  std::vector<uint8_t> icc_profile;
  uint32_t pages = 1;
};

struct Bitmap {
  int32_t width = 0;   // pixels, 1 to kMaxSide
  int32_t height = 0;  // rows, 1 to kMaxSide
  bool top_down = false;
  int bits = 0;                      // 1, 4, 8, 16, 24 or 32; 2 from a PNG
  uint32_t compression = kBiRgb;     // kBiRgb or kBiBitfields; RLE only when inspected
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha; with kBiBitfields only
  std::vector<uint8_t> palette;      // blue, green, red, 0 per entry; grey levels of a grey PNG
  int32_t x_density = 0;             // pixels per metre
  int32_t y_density = 0;
  uint32_t header_size = 0;  // of the file read; informational
  PixelFormat format = PixelFormat::kRgb24;
  Origin origin = Origin::kBmp;
  size_t stride = 0;  // bytes per file row, a multiple of 4
  PixelBytes rows;    // height rows of stride bytes, in file order
  PngExtras png;      // with origin kPng
  JpegExtras jpeg;    // with origin kJpeg; its quality with any origin
  TiffExtras tiff;    // with origin kTiff
  std::string note;   // one line on how the file was read, told on standard error

  size_t colours() const { return palette.size() / 4; }
};

// Makes bitmap 32-bit blue, green, red, alpha bytes, described by masks as a BMP file's are.
inline void SetBgraLayout(Bitmap* bitmap) {
  bitmap->bits = 32;
  bitmap->format = PixelFormat::kRgb32;
  bitmap->compression = kBiBitfields;
  bitmap->masks[kRed] = 0x00FF0000;
  bitmap->masks[kGreen] = 0x0000FF00;
  bitmap->masks[kBlue] = 0x000000FF;
  bitmap->masks[kAlpha] = 0xFF000000;
}

// Bytes of one file row of width pixels at bits per pixel, padded to 4 bytes.
inline uint64_t RowStride(uint64_t width, int bits) {
  return (width * static_cast<uint64_t>(bits) + 31) / 32 * 4;
}

}  // namespace z32

// The message for a picture whose pixel rows would take more than the input limit.
inline std::string PixelLimitMessage(int64_t width, int64_t height, int bits, uint64_t bytes,
                                     uint64_t limit) {
  return "pixel data of " + std::to_string(width) + " x " + std::to_string(height) + " at " +
         std::to_string(bits) + " bits per pixel takes " + std::to_string(bytes) +
         " bytes, more than the limit of " + std::to_string(limit) + " (--max-input raises it)";
}

#endif  // Z32RESIZE_BITMAP_H_

// The picture z32resize works on: a BMP file's pixel rows, palette and masks, as read or written.
#ifndef Z32RESIZE_BITMAP_H_
#define Z32RESIZE_BITMAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace z32 {

// Largest width or height taken in or given out. The library indexes source pixels in 16 bits,
// and an output should be fit to scale again.
constexpr int64_t kMaxSide = 65536;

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
  kMono,      // 1 bit per pixel, palette indices
  kIndex4,    // 4 bits per pixel, widened to one byte per index for scaling
  kIndex8,    // 8 bits per pixel
  kRgb555,    // 16-bit 5-5-5, bit 15 unused
  kRgb565,    // 16-bit 5-6-5, widened to 24-bit for scaling
  kRgb24,     // 3 bytes per pixel
  kRgb32,     // 4 bytes per pixel, every channel a whole byte
  kMasked32,  // 32-bit with channels at arbitrary bit positions, unpacked to bytes for scaling
};

enum Channel { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3 };

struct Bitmap {
  int32_t width = 0;   // pixels, 1 to kMaxSide
  int32_t height = 0;  // rows, 1 to kMaxSide
  bool top_down = false;
  int bits = 0;                      // 1, 4, 8, 16, 24 or 32
  uint32_t compression = kBiRgb;     // kBiRgb or kBiBitfields
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha; with kBiBitfields only
  std::vector<uint8_t> palette;      // blue, green, red, 0 per entry
  int32_t x_density = 0;             // pixels per metre
  int32_t y_density = 0;
  uint32_t header_size = 0;  // of the file read; informational
  PixelFormat format = PixelFormat::kRgb24;
  size_t stride = 0;          // bytes per file row, a multiple of 4
  std::vector<uint8_t> rows;  // height rows of stride bytes, in file order

  size_t colours() const { return palette.size() / 4; }
};

// Bytes of one file row of width pixels at bits per pixel, padded to 4 bytes.
inline uint64_t RowStride(uint64_t width, int bits) {
  return (width * static_cast<uint64_t>(bits) + 31) / 32 * 4;
}

}  // namespace z32

#endif  // Z32RESIZE_BITMAP_H_

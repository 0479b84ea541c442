// Colours of pixels in every layout the tool holds, for moving a picture between file formats.
#include "pixels.h"

#include <bit>

#include "bytes.h"

namespace z32 {
namespace {

// A channel under mask of pixel, widened to 8 bits.
uint8_t Channel8(uint32_t pixel, uint32_t mask) {
  // A zero mask has no lowest set bit: countr_zero would give 32, and shifting a 32-bit value that
  // far is undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t most = mask >> shift;
  const uint32_t value = (pixel & mask) >> shift;
  // Adding half of most before dividing rounds to nearest. With a 5-bit mask, 16 becomes (4080 +
  // 15) / 31 = 132 and the full 31 becomes 255.
  return static_cast<uint8_t>(most == 0xFF ? value : (value * 255 + most / 2) / most);
}

}  // namespace

unsigned IndexAt(const uint8_t* row, int bits, uint32_t x) {
  switch (bits) {
    case 1:
      // The shift binds tighter than the mask. Pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
      return row[x / 8] >> (7 - x % 8) & 1;
    case 2:
      return row[x / 4] >> (6 - 2 * (x % 4)) & 3;
    case 4:
      return row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
    default:
      return row[x];
  }
}

// Judges by the format and tables without reading a pixel, so true does not prove that a clear
// pixel exists.
bool HasTransparency(const Bitmap& bitmap) {
  if (bitmap.format == PixelFormat::kGreyAlpha || bitmap.png.has_key) return true;
  for (uint8_t alpha : bitmap.png.palette_alpha) {
    if (alpha != 255) return true;
  }
  return bitmap.compression == kBiBitfields && bitmap.masks[kAlpha] != 0;
}

void RowToRgba(const Bitmap& bitmap, const uint8_t* row, uint8_t* rgba) {
  const uint32_t width = static_cast<uint32_t>(bitmap.width);
  const PngExtras& png = bitmap.png;
  const bool bitfields = bitmap.compression == kBiBitfields;
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t* out = rgba + 4 * static_cast<size_t>(x);
    // Opaque until a case below finds an alpha value or a matching colour key.
    out[3] = 255;
    switch (bitmap.format) {
      case PixelFormat::kMono:
      case PixelFormat::kIndex2:
      case PixelFormat::kIndex4:
      case PixelFormat::kIndex8: {
        const unsigned index = IndexAt(row, bitmap.bits, x);
        const uint8_t* entry = bitmap.palette.data() + 4 * index;  // indices were checked
        out[0] = entry[2];
        out[1] = entry[1];
        out[2] = entry[0];
        // The alpha table may be shorter than the palette; entries past its end stay opaque.
        if (index < png.palette_alpha.size()) out[3] = png.palette_alpha[index];
        // Compares the raw index, not the colour. This suits grey pictures, whose indices are the
        // grey samples themselves.
        if (png.has_key && index == png.key[0]) out[3] = 0;
        break;
      }
      case PixelFormat::kGreyAlpha:
        out[0] = out[1] = out[2] = row[2 * x];
        out[3] = row[2 * x + 1];
        break;
      case PixelFormat::kRgb24:
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
        // The key is in red, green, blue order, so it is compared after the stored blue-first
        // bytes have been swapped.
        if (png.has_key && out[0] == png.key[0] && out[1] == png.key[1] && out[2] == png.key[2]) {
          out[3] = 0;
        }
        break;
      case PixelFormat::kRgb555:
      case PixelFormat::kRgb565: {
        const uint32_t pixel = LoadU16(row + 2 * x);
        const bool wide = bitmap.format == PixelFormat::kRgb565;
        out[0] = Channel8(pixel, wide ? 0xF800 : 0x7C00);
        out[1] = Channel8(pixel, wide ? 0x07E0 : 0x03E0);
        out[2] = Channel8(pixel, 0x001F);
        break;
      }
      case PixelFormat::kRgb32:
      case PixelFormat::kMasked32: {
        const uint32_t pixel = LoadU32(row + 4 * x);
        out[0] = Channel8(pixel, bitfields ? bitmap.masks[kRed] : 0xFF0000);
        out[1] = Channel8(pixel, bitfields ? bitmap.masks[kGreen] : 0xFF00);
        out[2] = Channel8(pixel, bitfields ? bitmap.masks[kBlue] : 0xFF);
        // Without bit masks the top byte is ignored, and the pixel stays opaque whatever it holds.
        if (bitfields && bitmap.masks[kAlpha] != 0) out[3] = Channel8(pixel, bitmap.masks[kAlpha]);
        break;
      }
    }
  }
}

}  // namespace z32

/*
 * Translates between the values read from a PNG's chunks, the Bitmap that the tool scales, and the
 * plan for a PNG to be written. For reading, BeginPngBitmap, SetPngPixelKind and CarryPngExtras
 * fill the same Bitmap in that order: the first records whether there is a colour key, the second
 * stores its samples and the third drops a key that cannot match. PngFirstIndexOutside then lets a
 * caller find indices that the palette does not cover. For writing, PlanPng goes the other way and
 * turns a Bitmap of either origin into a colour type, palette and key.
 */
#include "png_common.h"

#include <climits>

#include "pixels.h"
#include "scale.h"

namespace z32 {

const char kPngSixteenBits[] =
    "16 bits per channel are not supported (the library scales 8-bit channels)";

const char* PngColourTypeName(int colour_type) {
  switch (colour_type) {
    case kPngGrey:
      return "grey";
    case kPngRgb:
      return "RGB";
    case kPngPalette:
      return "palette";
    case kPngGreyAlpha:
      return "grey and alpha";
    default:
      return "RGBA";
  }
}

int PngChannels(int colour_type) {
  switch (colour_type) {
    case kPngRgb:
      return 3;
    case kPngGreyAlpha:
      return 2;
    case kPngRgba:
      return 4;
    // Grey and palette pixels hold one sample each; for a palette it is the index, not the three
    // colours behind it.
    default:
      return 1;
  }
}

PixelFormat PngIndexFormat(int bits) {
  switch (bits) {
    case 1:
      return PixelFormat::kMono;
    case 2:
      return PixelFormat::kIndex2;
    case 4:
      return PixelFormat::kIndex4;
    default:
      return PixelFormat::kIndex8;
  }
}

// Returns the offending index itself, not its position. The wide signed result keeps -1 apart from
// every index.
int64_t PngFirstIndexOutside(const Bitmap& bitmap, size_t colours) {
  const int per_byte = 8 / bitmap.bits;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(y) * bitmap.stride;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      // Counts from the high bits, as IndexAt does. At 2 bits, pixel 5 is the second in byte 1, so
      // the shift is 8 - 2 * 2 = 4.
      const int shift = 8 - bitmap.bits * (x % per_byte + 1);
      const unsigned index = row[x / per_byte] >> shift & ((1u << bitmap.bits) - 1);
      if (index >= colours) return index;
    }
  }
  return -1;
}

bool BeginPngBitmap(const PngChunkValues& h, bool header_only_for_16_bits, Bitmap* result,
                    std::string* error) {
  // Checked on the unsigned values, before they are narrowed to int32_t below.
  if (h.width > kMaxSide || h.height > kMaxSide) {
    *error = "image too large: " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }
  result->origin = Origin::kPng;
  result->width = static_cast<int32_t>(h.width);
  result->height = static_cast<int32_t>(h.height);
  result->top_down = true;  // PNG rows come top first, and are scaled in that order
  PngExtras& png = result->png;
  png.colour_type = h.colour_type;
  png.bit_depth = h.bit_depth;
  png.interlaced = h.interlace != 0;
  png.has_key = h.has_key;
  png.palette_alpha.assign(h.alpha, h.alpha + h.alpha_count);
  if (h.bit_depth == 16) {
    if (!header_only_for_16_bits) {
      *error = kPngSixteenBits;
      return false;
    }
    // Only the bit count is set, such as 64 for RGBA. Such a picture must not go on to
    // SetPngPixelKind, whose index formats end at 8 bits.
    result->bits = 16 * PngChannels(h.colour_type);
  }
  return true;
}

// Relies on BeginPngBitmap having passed a depth of 8 or less. The samples of a colour key are
// stored as they come; CarryPngExtras checks them afterwards.
bool SetPngPixelKind(const PngChunkValues& h, Bitmap* result) {
  bool bgr = false;
  switch (h.colour_type) {
    case kPngPalette:
      result->bits = h.bit_depth;
      result->format = PngIndexFormat(h.bit_depth);
      result->palette.resize(4 * static_cast<size_t>(h.palette_count));
      for (int i = 0; i < h.palette_count; ++i) {
        // The chunk's three bytes run red, green, blue; the held entry is four bytes with blue
        // first.
        result->palette[4 * i] = h.palette[3 * i + 2];
        result->palette[4 * i + 1] = h.palette[3 * i + 1];
        result->palette[4 * i + 2] = h.palette[3 * i];
      }
      break;
    case kPngGrey: {
      // Grey levels are held as indices into an even ramp, as a grey BMP holds them.
      result->bits = h.bit_depth;
      result->format = PngIndexFormat(h.bit_depth);
      const unsigned most = (1u << h.bit_depth) - 1;
      result->palette.resize(4 * (static_cast<size_t>(most) + 1));
      for (unsigned i = 0; i <= most; ++i) {
        // The division is exact at each depth up to 8, since 1, 3, 15 and 255 all divide 255. At 2
        // bits the levels are 0, 85, 170 and 255.
        const uint8_t level = static_cast<uint8_t>(i * 255 / most);
        result->palette[4 * i] = result->palette[4 * i + 1] = result->palette[4 * i + 2] = level;
      }
      // The key stays an unscaled sample, because pixels are held as indices and RowToRgba
      // compares it with the index.
      result->png.key[0] = h.key[0];
      break;
    }
    case kPngGreyAlpha:
      result->bits = 16;
      result->format = PixelFormat::kGreyAlpha;
      break;
    case kPngRgb:
      result->bits = 24;
      result->format = PixelFormat::kRgb24;
      // The key keeps red, green, blue order although the rows are held blue first.
      for (int i = 0; i < 3; ++i) result->png.key[i] = h.key[i];
      bgr = true;
      break;
    default:  // RGBA, held as blue, green, red, alpha bytes under masks
      SetBgraLayout(result);
      bgr = true;
      break;
  }
  return bgr;
}

void CarryPngExtras(const PngChunkValues& h, Bitmap* result) {
  PngExtras& png = result->png;
  // A colour key with a sample beyond the bit depth matches no pixel and is not written
  // again: it is no transparency.
  const unsigned most_sample = (1u << h.bit_depth) - 1;
  // At 8 bits the limit is 255, so a key with a sample of 300 is dropped. This has to follow
  // SetPngPixelKind, which stores the samples tested here.
  if (png.key[0] > most_sample || png.key[1] > most_sample || png.key[2] > most_sample) {
    png.has_key = false;
  }
  // Clears the samples too, so that a dropped key leaves no values behind.
  if (!png.has_key) png.key[0] = png.key[1] = png.key[2] = 0;
  png.has_gamma = h.has_gamma;
  png.gamma = h.gamma;
  png.srgb_intent = h.srgb_intent;
  png.has_chromaticities = h.has_chromaticities;
  for (int i = 0; i < 8; ++i) png.chromaticities[i] = h.chromaticities[i];
  // A negative intent means that the file has no sRGB chunk.
  if (h.srgb_intent >= 0) {
    // sRGB defines the gamma and the chromaticities, and an output carries sRGB's own values
    // whatever a gAMA or cHRM beside it said; so are they held.
    static const int32_t kSrgbChromaticities[8] = {31270, 32900, 64000, 33000,
                                                   30000, 60000, 15000, 6000};
    png.has_gamma = true;
    // Gamma and chromaticities are held in hundred-thousandths: 45455 stands for 0.45455, about 1
    // / 2.2.
    png.gamma = 45455;
    png.has_chromaticities = true;
    for (int i = 0; i < 8; ++i) png.chromaticities[i] = kSrgbChromaticities[i];
  }
  // pHYs units: 1 is the metre, 0 gives only the aspect ratio.
  if (h.has_phys && h.phys_unit == 1 && h.phys_x <= INT32_MAX && h.phys_y <= INT32_MAX) {
    // The limit tested above keeps both casts in range. A larger density in metres is left out
    // altogether, since the other branch takes unit 0 only.
    result->x_density = static_cast<int32_t>(h.phys_x);
    result->y_density = static_cast<int32_t>(h.phys_y);
  } else if (h.has_phys && h.phys_unit == 0) {
    png.has_aspect = true;
    png.aspect[0] = h.phys_x;
    png.aspect[1] = h.phys_y;
  }
}

std::string PngInfoText(const Bitmap& bitmap, bool scalable) {
  const PngExtras& png = bitmap.png;
  std::string lines = "format: PNG\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  lines += std::string("colour type: ") + PngColourTypeName(png.colour_type) + "\n";
  lines += "bit depth: " + std::to_string(png.bit_depth) + "\n";
  lines += "bits per pixel: " + std::to_string(png.bit_depth * PngChannels(png.colour_type)) + "\n";
  lines += std::string("interlace: ") + (png.interlaced ? "Adam7" : "none") + "\n";
  // Grey pictures also hold a palette, the ramp made by SetPngPixelKind, but the file has none, so
  // 0 is shown.
  lines += "palette: " + std::to_string(png.colour_type == kPngPalette ? bitmap.colours() : 0) +
           " colours\n";
  if (!png.palette_alpha.empty()) {
    lines +=
        "transparency: alpha of " + std::to_string(png.palette_alpha.size()) + " palette entries\n";
  } else if (png.has_key) {
    lines += "transparency: colour key\n";
  } else {
    // Bit 4 of the colour type says there is an alpha channel.
    lines +=
        std::string("transparency: ") + (png.colour_type & 4 ? "alpha channel" : "none") + "\n";
  }
  // A 16-bit picture has only its header values and no pixel format set here, so ResampleCode is
  // not asked about it.
  if (scalable) {
    const int code = ResampleCode(bitmap);
    lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  } else {
    lines += "code: none, not scalable (16 bits per channel)\n";
  }
  return lines;
}

// Sets only the fields that differ from PngPlan's defaults, so *plan must be freshly constructed;
// values from an earlier plan would remain.
void PlanPng(const Bitmap& bitmap, PngPlan* plan) {
  const bool from_png = bitmap.origin == Origin::kPng;
  const bool indexed = IsIndexedFormat(bitmap.format);
  if (from_png) {
    plan->colour_type = bitmap.png.colour_type;
    plan->bit_depth = bitmap.png.bit_depth;
    // Only three- and four-channel rows have a colour order to report; index and grey rows leave
    // this false.
    plan->bgr = bitmap.format == PixelFormat::kRgb24 || bitmap.format == PixelFormat::kRgb32;
  } else if (indexed) {
    plan->colour_type = kPngPalette;
    plan->bit_depth = bitmap.bits;
  } else if (bitmap.format == PixelFormat::kRgb24) {
    plan->colour_type = kPngRgb;
    plan->bgr = true;
  } else {
    // 16-bit and masked pixels are widened to 8-bit channels, with alpha where there is one.
    plan->colour_type = HasTransparency(bitmap) ? kPngRgba : kPngRgb;
    // RowToRgba gives red first, so bgr stays false. It writes four bytes per pixel even when the
    // colour type is RGB, where the fourth is not part of the file's pixel.
    plan->convert = true;
  }
  if (plan->colour_type == kPngPalette) {
    // The plan's arrays have room for 256 entries, so a longer table is cut there rather than
    // written past their end.
    plan->palette_count = static_cast<int>(bitmap.colours() > 256 ? 256 : bitmap.colours());
    for (int i = 0; i < plan->palette_count; ++i) {
      // Undoes the swap made on reading: blue-first entries of four bytes become red, green, blue,
      // and the fourth byte is left out.
      plan->palette[3 * i] = bitmap.palette[4 * i + 2];
      plan->palette[3 * i + 1] = bitmap.palette[4 * i + 1];
      plan->palette[3 * i + 2] = bitmap.palette[4 * i];
    }
    const std::vector<uint8_t>& alpha = bitmap.png.palette_alpha;
    plan->alpha_count = static_cast<int>(alpha.size() > 256 ? 256 : alpha.size());
    for (int i = 0; i < plan->alpha_count; ++i) plan->alpha[i] = alpha[i];
  }
  // Copied as held. For grey the sample is in key[0], still at the file's own bit depth, which the
  // plan keeps.
  if (from_png && bitmap.png.has_key) {
    plan->has_key = true;
    for (int i = 0; i < 3; ++i) plan->key[i] = bitmap.png.key[i];
  }
}

}  // namespace z32

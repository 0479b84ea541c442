// The parts of TIFF reading and writing that do not depend on the codec.
#include "tiff_common.h"

#include <cstdio>

#include "png_common.h"
#include "scale.h"
#include "tiff_io.h"

namespace z32 {

const char kNoTiffSupport[] = "TIFF support not built";

const char kTiffNoColourMap[] = "bad TIFF data: a palette picture without a colour map";

// The version is a 16-bit number in the file's own byte order, so its low byte is the third byte
// after II and the fourth after MM, and the other byte must be 0. Both 49 49 2A 00 and 4D 4D 00 2A
// give 42. With fewer than four bytes the answer is false.
bool HasTiffSignature(const uint8_t* bytes, size_t count) {
  if (count < 4) return false;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[3] == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0;
  const uint8_t version = little ? bytes[2] : bytes[3];
  return (little || big) && (version == 42 || version == 43);  // 43: BigTIFF
}

// SetPixelKind refuses a page for which this is false. Both JPEG numbers fall to the default:
// CompressionName knows them only so that the refusal can name them.
bool TiffCompressionTaken(uint16_t compression) {
  switch (compression) {
    case kTiffCompressionNone:
    case kTiffCompressionCcittRle:
    case kTiffCompressionCcittFax3:
    case kTiffCompressionCcittFax4:
    case kTiffCompressionLzw:
    case kTiffCompressionAdobeDeflate:
    case kTiffCompressionDeflate:
    case kTiffCompressionPackBits:
      return true;
    default:
      return false;
  }
}

// Deflate has two numbers, 8 and 32946, and both must be listed here.
bool TiffUsesPredictor(uint16_t compression) {
  return compression == kTiffCompressionLzw || compression == kTiffCompressionAdobeDeflate ||
         compression == kTiffCompressionDeflate;
}

bool TiffIsCcitt(uint16_t compression) {
  return compression == kTiffCompressionCcittRle || compression == kTiffCompressionCcittFax3 ||
         compression == kTiffCompressionCcittFax4;
}

namespace {

// Returns nullptr for a number without a name, which TiffCompressionText turns into the number
// itself.
const char* CompressionName(uint16_t compression) {
  switch (compression) {
    case kTiffCompressionNone:
      return "none";
    case kTiffCompressionCcittRle:
      return "CCITT modified Huffman";
    case kTiffCompressionCcittFax3:
      return "CCITT G3";
    case kTiffCompressionCcittFax4:
      return "CCITT G4";
    case kTiffCompressionLzw:
      return "LZW";
    case kTiffCompressionAdobeDeflate:
    case kTiffCompressionDeflate:
      return "Deflate";
    case kTiffCompressionPackBits:
      return "PackBits";
    case kTiffCompressionOldJpeg:
    case kTiffCompressionJpeg:
      return "JPEG";
    default:
      return nullptr;
  }
}

// Sets the pixel kind of result from the fields, or says in *error why the page is refused.
bool SetPixelKind(const TiffFields& f, uint16_t compression, uint16_t photometric, Bitmap* result,
                  std::string* error) {
  // An empty *error is the sign of success at the end, so it must be empty on entry: text left
  // from an earlier step would refuse a good page. The first test that matches decides the
  // message, so tiles and compression are reported before anything about the samples.
  const std::string bits = std::to_string(f.bits);
  if (f.tiled) {
    *error = "tiled TIFF files are not supported (only strips)";
  } else if (!TiffCompressionTaken(compression)) {
    *error = TiffCompressionText(compression) + " compression in a TIFF file is not supported";
  } else if (f.sample_format != kTiffSampleUnsigned) {
    *error = std::string(f.sample_format == kTiffSampleFloat ? "floating-point" : "signed") +
             " TIFF samples are not supported";
  } else if (!f.has_photometric) {
    *error = "bad TIFF data: no photometric interpretation";
  } else if (photometric == kTiffMinIsWhite || photometric == kTiffMinIsBlack ||
             photometric == kTiffPhotometricPalette) {
    // The sample count is tested before the depth, so a grey page with alpha is refused for its
    // alpha whatever its bits.
    if (f.samples != 1) {
      *error = std::string(TiffPhotometricName(photometric)) + " TIFF files with " +
               std::to_string(f.samples) + " samples per pixel (alpha) are not supported";
    } else if (f.bits != 1 && f.bits != 2 && f.bits != 4 && f.bits != 8) {
      *error = bits + "-bit " + TiffPhotometricName(photometric) +
               " TIFF files are not supported (1, 2, 4 or 8 bits)";
    } else {
      // The same packed indices as PNG's.
      result->bits = f.bits;
      result->format = PngIndexFormat(f.bits);
    }
  } else if (photometric == kTiffPhotometricRgb) {
    if (f.bits != 8) {
      *error = bits + "-bit RGB TIFF files are not supported (8 bits per sample)";
    } else if (f.samples == 3 && f.extra_count == 0) {
      result->bits = 24;
      result->format = PixelFormat::kRgb24;
    } else if (f.samples == 4 && f.extra_count == 1 &&
               f.extra_type == kTiffExtraUnassociatedAlpha) {
      // Only an extra sample declared as unassociated alpha gets here. A fourth sample of
      // unspecified type, or one not declared as extra at all, falls through to the last refusal.
      SetBgraLayout(result);
    } else if (f.samples == 4 && f.extra_count == 1 && f.extra_type == kTiffExtraAssociatedAlpha) {
      *error = "RGBA TIFF files with premultiplied alpha are not supported";
    } else {
      *error = "RGB TIFF files with " + std::to_string(f.samples) +
               " samples per pixel are not supported (3, or 4 with alpha)";
    }
  } else {
    // Kinds that have a name, such as CMYK, are refused by it; the others by their number.
    const char* name = TiffPhotometricName(photometric);
    *error = (name != nullptr ? std::string(name)
                              : "photometric interpretation " + std::to_string(photometric)) +
             " TIFF files are not supported";
  }
  // With one sample per pixel, separate planes and contiguous samples are the same layout, so such
  // a page passes. The bits and format may already be set when this refuses, so the result must
  // not be used after false.
  if (error->empty() && f.planar != kTiffPlanarContiguous && f.samples > 1) {
    *error = "TIFF files with separate sample planes are not supported";
  }
  return error->empty();
}

// A resolution without an absolute unit gets an empty text, and the --info line then shows the two
// values alone.
const char* ResolutionUnitName(uint16_t unit) {
  return unit == kTiffUnitInch ? "per inch" : unit == kTiffUnitCentimetre ? "per centimetre" : "";
}

}  // namespace

std::string TiffCompressionText(uint16_t compression) {
  const char* name = CompressionName(compression);
  return name != nullptr ? name : "number " + std::to_string(compression);
}

const char* TiffPhotometricName(uint16_t photometric) {
  switch (photometric) {
    case kTiffMinIsWhite:
      return "min-is-white";
    case kTiffMinIsBlack:
      return "min-is-black";
    case kTiffPhotometricRgb:
      return "RGB";
    case kTiffPhotometricPalette:
      return "palette";
    case kTiffPhotometricMask:
      return "transparency mask";
    case kTiffPhotometricCmyk:
      return "CMYK";
    case kTiffPhotometricYCbCr:
      return "YCbCr";
    case kTiffPhotometricCieLab:
    case kTiffPhotometricIccLab:
    case kTiffPhotometricItuLab:
      return "CIE L*a*b*";
    default:
      return nullptr;
  }
}

bool BeginTiffBitmap(const TiffFields& f, uint16_t compression, uint16_t photometric,
                     uint64_t max_pixel_bytes, Bitmap* result, std::string* error) {
  // The pixel kind must come first, because the stride below is computed from result->bits.
  if (!SetPixelKind(f, compression, photometric, result, error)) return false;
  // The sides are checked while still unsigned 32-bit values, before they are narrowed to int32_t.
  if (f.width == 0 || f.height == 0 || f.width > kMaxSide || f.height > kMaxSide) {
    *error = "image " + std::string(f.width == 0 || f.height == 0 ? "empty" : "too large") + ": " +
             std::to_string(f.width) + " x " + std::to_string(f.height);
    return false;
  }
  result->width = static_cast<int32_t>(f.width);
  result->height = static_cast<int32_t>(f.height);
  result->stride = static_cast<size_t>(RowStride(f.width, result->bits));
  // The product is taken in 64 bits so that it does not wrap before the comparison. The limit
  // applies to all rows together, and no pixel memory is allocated here, so an oversized page is
  // refused before it costs any.
  const uint64_t data_size = static_cast<uint64_t>(result->stride) * f.height;
  if (data_size > max_pixel_bytes) {
    *error = PixelLimitMessage(f.width, f.height, result->bits, data_size, max_pixel_bytes);
    return false;
  }
  return true;
}

void SetTiffPalette(uint16_t photometric, Bitmap* result) {
  const size_t count = size_t{1} << result->bits;
  // Entries are four bytes: blue, green, red and a fourth that stays 0.
  result->palette.assign(4 * count, 0);
  if (photometric != kTiffPhotometricPalette) {
    const unsigned most = static_cast<unsigned>(count - 1);
    for (unsigned i = 0; i <= most; ++i) {
      // Spreads the indices evenly over 0 to 255: 2 bits give 0, 85, 170 and 255, and min-is-white
      // turns them into 255, 170, 85 and 0. IsTiffGreyRamp compares against the same formula
      // exactly, so the two must change together.
      uint8_t level = static_cast<uint8_t>(i * 255 / most);
      if (photometric == kTiffMinIsWhite) level = static_cast<uint8_t>(255 - level);
      result->palette[4 * i] = result->palette[4 * i + 1] = result->palette[4 * i + 2] = level;
    }
    return;
  }
  // The map holds all the reds, then all the greens, then all the blues, each 1 << bits long. It
  // is indexed without a check, so the caller must have made sure of its size.
  const std::vector<uint16_t>& map = result->tiff.colour_map;
  bool eight_bit = true;
  // One entry of 256 or more marks the whole map as 16-bit.
  for (uint16_t value : map) eight_bit = eight_bit && value < 256;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint16_t value = map[c * count + i];
      // Turns the map's red, green, blue order into the palette's blue, green, red. For 8 bits,
      // the green of index 5 is map[256 + 5] and goes to byte 4 * 5 + 1 = 21. A 16-bit value keeps
      // its high byte, so 65535 becomes 255.
      result->palette[4 * i + 2 - c] = static_cast<uint8_t>(eight_bit ? value : value >> 8);
    }
  }
}

void KeepTiffResolution(float x, float y, uint16_t unit, Bitmap* result) {
  // The range holds the values written back exactly (a rational of 32-bit terms for each).
  constexpr float kLeastResolution = 0.01f;
  constexpr float kMostResolution = 1e7f;
  // One value out of range drops both. The unit is then left as it was, and TiffInfoText prints a
  // unit of 0 as no resolution.
  if (x < kLeastResolution || x > kMostResolution || y < kLeastResolution || y > kMostResolution) {
    return;
  }
  TiffExtras& extras = result->tiff;
  extras.resolution_unit = unit;
  extras.x_resolution = x;
  extras.y_resolution = y;
  // Any other unit gives 0, so both results below come to 0.5, fail the test for at least 1 and
  // leave the densities alone.
  const double per_metre = unit == kTiffUnitInch         ? 1 / 0.0254
                           : unit == kTiffUnitCentimetre ? 100
                                                         : 0;
  // Adding 0.5 makes the later cast round to the nearest whole number: 72 per inch is 2834.65 per
  // metre, which becomes 2835.15 and is stored as 2835.
  const double x_metre = x * per_metre + 0.5;
  const double y_metre = y * per_metre + 0.5;
  // Both densities are set or neither, and the range is tested before the casts to int32_t.
  if (x_metre >= 1 && y_metre >= 1 && x_metre <= kMaxDensity && y_metre <= kMaxDensity) {
    result->x_density = static_cast<int32_t>(x_metre);
    result->y_density = static_cast<int32_t>(y_metre);
  }
}

// ScaleFile hands this note on in ScaledFile::note. With a single page an existing note is left
// untouched.
void NoteTiffPages(uint32_t pages, Bitmap* result) {
  result->tiff.pages = pages;
  if (pages > 1) result->note = "has " + std::to_string(pages) + " pages; only the first is read";
}

bool IsTiffGreyRamp(const Bitmap& bitmap, bool falling) {
  const size_t count = size_t{1} << bitmap.bits;
  // A palette with fewer or more entries than the bits can index is not a ramp, even if its levels
  // are even.
  if (bitmap.colours() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bitmap.palette.data() + 4 * i;
    // The match is exact, with no allowance for rounding, and the fourth byte of an entry is
    // ignored. With falling, a 1-bit palette must be 255 then 0. The bits must be at least 1, or
    // the divisor would be 0.
    uint8_t level = static_cast<uint8_t>(i * 255 / (count - 1));
    if (falling) level = static_cast<uint8_t>(255 - level);
    if (e[0] != level || e[1] != level || e[2] != level) return false;
  }
  return true;
}

std::string TiffInfoText(const Bitmap& bitmap, const TiffFacts& facts) {
  const TiffExtras& extras = bitmap.tiff;
  std::string lines = "format: TIFF\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  // The name is joined without a test for nullptr, so the photometric value must be one that has a
  // name. The four kinds BeginTiffBitmap accepts all do.
  lines += std::string("photometric: ") + TiffPhotometricName(extras.photometric) + "\n";
  // Depth and samples come from facts because the bitmap no longer tells them: an RGB page of
  // three 8-bit samples has bitmap.bits of 24.
  lines += "bits per sample: " + std::to_string(facts.bits) + "\n";
  lines += "samples per pixel: " + std::to_string(facts.samples) + "\n";
  lines += "compression: " + TiffCompressionText(extras.compression) + "\n";
  if (extras.resolution_unit == 0) {
    lines += "resolution: none\n";
  } else {
    char resolution[96];
    std::snprintf(resolution, sizeof resolution, "resolution: %g x %g %s\n",
                  static_cast<double>(extras.x_resolution),
                  static_cast<double>(extras.y_resolution),
                  ResolutionUnitName(extras.resolution_unit));
    lines += resolution;
  }
  lines += "orientation: " + std::to_string(extras.orientation) + " (kept, not applied)\n";
  lines += "pages: " + std::to_string(extras.pages) +
           (extras.pages > 1 ? " (the first is read)" : "") + "\n";
  // This is the same call ScaleFile makes on the picture it read, so the line tells how a scaling
  // run would treat these pixels.
  const int code = ResampleCode(bitmap);
  lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  return lines;
}

}  // namespace z32

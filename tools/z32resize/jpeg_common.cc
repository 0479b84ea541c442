// The parts of JPEG reading and writing that do not depend on the codec.
#include "jpeg_common.h"

#include "jpeg_io.h"
#include "pixels.h"
#include "scale.h"

namespace z32 {

// Holds the decisions about JPEG files that need no codec: recognising one, checking that a
// picture fits, reading the EXIF orientation, converting densities, and preparing rows for
// encoding. On the way out, MakeJpegForm refuses what cannot be stored, PlanJpeg settles
// components, density and metadata once for the picture, and JpegLine then delivers one row at a
// time according to that plan. Density read from a JPEG is kept both as stored and in pixels per
// metre, so that it can go back unchanged into a JPEG.
const char kNoJpegSupport[] = "JPEG support not built";

const uint8_t kJpegExifName[6] = {'E', 'x', 'i', 'f', 0, 0};

// Looks for the start-of-image marker FF D8 and the FF that begins the next marker. The count is
// tested first so that a shorter input is not read past its end.
bool HasJpegSignature(const uint8_t* bytes, size_t count) {
  return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Only checks; the pixels are left alone, as JpegLine converts them row by row later.
bool MakeJpegForm(Bitmap* bitmap, std::string* error) {
  if (HasTransparency(*bitmap)) {
    *error = "a JPEG file cannot hold transparency (write PNG, TIFF or BMP)";
    return false;
  }
  if (bitmap->width > kMaxJpegSide || bitmap->height > kMaxJpegSide) {
    *error = "a JPEG file is at most " + std::to_string(kMaxJpegSide) + " pixels a side, not " +
             std::to_string(bitmap->width) + " x " + std::to_string(bitmap->height);
    return false;
  }
  return true;
}

// Walks the first directory of the TIFF structure inside the EXIF block. Returns 0 when the block
// is too short, has no valid byte-order mark, or holds no orientation entry; otherwise the value
// as stored, without a range check.
int JpegExifOrientation(const std::vector<uint8_t>& exif) {
  const size_t base = sizeof kJpegExifName;  // the TIFF header follows the name
  // The TIFF header is 8 bytes long: byte order, a fixed number and the offset of the first
  // directory.
  if (exif.size() < base + 8) return 0;
  const uint8_t* t = exif.data() + base;
  const size_t size = exif.size() - base;
  const bool little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 0;
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]);
  };
  auto u32 = [&](size_t at) {
    return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
  };
  const uint32_t ifd = u32(4);
  // size is at least 8 here, so the subtraction cannot wrap. Two bytes must remain for the entry
  // count. Offsets count from the TIFF header, not from the name before it.
  if (ifd > size - 2) return 0;
  const uint32_t count = u16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the 2-byte count: with the directory at 8, the first is at 10 and
    // the second at 22.
    const size_t entry = ifd + 2 + 12 * static_cast<size_t>(i);
    // The count comes from the file, so the buffer's size is what really ends the walk.
    if (entry + 12 > size) return 0;
    // Tag 0x0112 is the orientation and type 3 a 16-bit number, which sits in the first two bytes
    // of the value field at offset 8.
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) return static_cast<int>(u16(entry + 8));
  }
  return 0;
}

void CarryJpegDensity(uint8_t unit, uint16_t x_density, uint16_t y_density, Bitmap* result) {
  JpegExtras& extras = result->jpeg;
  extras.density_unit = unit;
  extras.x_density = x_density;
  extras.y_density = y_density;
  // With a zero on either axis, only the stored values are kept and the per-metre fields stay
  // untouched.
  if (x_density == 0 || y_density == 0) return;
  if (unit == 1) {
    // An inch is 0.0254 m, and adding 127, half of 254, rounds to nearest: 72 per inch gives
    // 720127 / 254 = 2835 per metre.
    result->x_density = static_cast<int32_t>((x_density * 10000 + 127) / 254);
    result->y_density = static_cast<int32_t>((y_density * 10000 + 127) / 254);
  } else if (unit == 2) {
    result->x_density = x_density * 100;
    result->y_density = y_density * 100;
  }
}

namespace {

std::string DensityText(const JpegExtras& extras) {
  if (!extras.has_jfif) return "none";
  const std::string pair =
      std::to_string(extras.x_density) + " x " + std::to_string(extras.y_density);
  switch (extras.density_unit) {
    case 1:
      return pair + " per inch";
    case 2:
      return pair + " per centimetre";
    default:
      return pair + " (aspect ratio only)";
  }
}

// Palette entries are 4 bytes, of which the fourth is ignored.
bool AllGrey(const Bitmap& bitmap) {
  for (size_t i = 0; i < bitmap.colours(); ++i) {
    const uint8_t* e = bitmap.palette.data() + 4 * i;
    if (e[0] != e[1] || e[1] != e[2]) return false;
  }
  return true;
}

// True when the palette is the even ramp of 256 grey levels that a grey JPEG is read into.
bool IsFullGreyRamp(const Bitmap& bitmap) {
  if (bitmap.format != PixelFormat::kIndex8 || bitmap.colours() != 256) return false;
  for (int i = 0; i < 256; ++i) {
    // Testing one byte of the entry is enough because PlanJpeg calls this only after AllGrey has
    // found the three equal. Each index then equals its grey level.
    if (bitmap.palette[4 * i] != i) return false;
  }
  return true;
}

// The grey level of palette index x of an indexed row.
uint8_t GreyAt(const Bitmap& bitmap, const uint8_t* row, int32_t x) {
  unsigned index = 0;
  // Pixels are packed from the high bits down. With 2 bits, x = 5 reads row[1] >> 4 & 3; with 4
  // bits, x = 3 reads the low half of row[1].
  switch (bitmap.bits) {
    case 1:
      index = row[x / 8] >> (7 - x % 8) & 1;
      break;
    case 2:
      index = row[x / 4] >> (6 - 2 * (x % 4)) & 3;
      break;
    case 4:
      index = row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
      break;
    default:
      index = row[x];
      break;
  }
  // Used only for a grey plan, where the first byte of an entry equals the other two.
  return bitmap.palette[4 * index];  // indices were checked when read
}

}  // namespace

std::string JpegInfoText(const Bitmap& bitmap, const char* colour_space, int components,
                         bool progressive) {
  const JpegExtras& extras = bitmap.jpeg;
  std::string lines = "format: JPEG\n";
  lines += "width: " + std::to_string(bitmap.width) + "\n";
  lines += "height: " + std::to_string(bitmap.height) + "\n";
  lines += std::string("colour space: ") + colour_space + "\n";
  lines += "components: " + std::to_string(components) + "\n";
  lines += std::string("coding: ") + (progressive ? "progressive" : "sequential") + "\n";
  lines += "density: " + DensityText(extras) + "\n";
  lines += "ICC profile: " +
           (extras.icc_profile.empty() ? std::string("none")
                                       : std::to_string(extras.icc_profile.size()) + " bytes") +
           "\n";
  if (extras.exif.empty()) {
    lines += "EXIF: none\n";
  } else {
    const int orientation = JpegExifOrientation(extras.exif);
    lines += "EXIF: " + std::to_string(extras.exif.size()) + " bytes, orientation " +
             (orientation == 0 ? std::string("not given") : std::to_string(orientation)) +
             " (kept, not applied)\n";
  }
  const int code = ResampleCode(bitmap);
  lines += "code: " + std::to_string(code) + " (" + CodeDescription(code) + ")\n";
  return lines;
}

// The plan points into bitmap for EXIF and ICC data instead of copying them, so bitmap must
// outlive it and stay unchanged.
void PlanJpeg(const Bitmap& bitmap, size_t max_icc_bytes, JpegPlan* plan) {
  *plan = JpegPlan();
  plan->quality = bitmap.jpeg.quality < 1     ? 1
                  : bitmap.jpeg.quality > 100 ? 100
                                              : bitmap.jpeg.quality;
  // A palette of greys alone needs one component. Its rows can go out untouched only if the
  // indices are themselves the grey levels.
  if (IsIndexedFormat(bitmap.format) && AllGrey(bitmap)) {
    plan->grey = true;
    plan->rows_as_held = IsFullGreyRamp(bitmap);
  } else {
    plan->rows_as_held = bitmap.format == PixelFormat::kRgb24;
  }
  if (bitmap.origin == Origin::kJpeg) {
    const JpegExtras& extras = bitmap.jpeg;
    plan->write_jfif = extras.has_jfif;
    plan->density_unit = extras.density_unit;
    plan->x_density = extras.x_density;
    plan->y_density = extras.y_density;
    // A block too large for the limit is left out whole, not cut, and writing goes on without it.
    if (!extras.exif.empty() && extras.exif.size() <= kMaxJpegMarkerData) plan->exif = &extras.exif;
    if (!extras.icc_profile.empty() && extras.icc_profile.size() <= max_icc_bytes) {
      plan->icc = &extras.icc_profile;
    }
  } else if (bitmap.x_density > 0 && bitmap.y_density > 0) {
    // Dots per inch, rounded, as most readers show a JPEG's density.
    const int64_t x = (static_cast<int64_t>(bitmap.x_density) * 254 + 5000) / 10000;
    // The reverse of CarryJpegDensity: 2835 per metre gives 725090 / 10000 = 72 per inch. The
    // product needs 64 bits, as a large int32_t times 254 would overflow.
    const int64_t y = (static_cast<int64_t>(bitmap.y_density) * 254 + 5000) / 10000;
    // Both axes must fit the 16-bit fields and not round to 0; otherwise neither is set, so the
    // pair stays consistent.
    if (x >= 1 && y >= 1 && x <= 65535 && y <= 65535) {
      plan->density_unit = 1;
      plan->x_density = static_cast<uint16_t>(x);
      plan->y_density = static_cast<uint16_t>(y);
    }
  }
}

// The result points either into the bitmap or to line, so callers must use the returned pointer.
// When rows are converted, line needs width bytes for grey and 3 * width for colour, and rgba
// needs 4 * width.
const uint8_t* JpegLine(const Bitmap& bitmap, const JpegPlan& plan, int32_t y, uint8_t* rgba,
                        uint8_t* line) {
  // The picture's top row first: the last file row of a bottom-up BMP.
  const int32_t file_row = bitmap.top_down ? y : bitmap.height - 1 - y;
  const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(file_row) * bitmap.stride;
  if (plan.rows_as_held) return row;
  if (plan.grey) {
    for (int32_t x = 0; x < bitmap.width; ++x) line[x] = GreyAt(bitmap, row, x);
  } else {
    RowToRgba(bitmap, row, rgba);
    for (int32_t x = 0; x < bitmap.width; ++x) {
      // Blue goes first, then green and red: for x = 2, rgba[10] lands in line[6]. Rows returned
      // as held must have the same order, since the caller gets both through the same pointer.
      line[3 * x] = rgba[4 * x + 2];
      line[3 * x + 1] = rgba[4 * x + 1];
      line[3 * x + 2] = rgba[4 * x];
    }
  }
  return line;
}

}  // namespace z32

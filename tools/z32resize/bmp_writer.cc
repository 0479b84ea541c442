// Writing a Bitmap as a BMP file that other readers open.
#include "bmp_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "bytes.h"
#include "pixels.h"

namespace z32 {
namespace {

// Turns a picture held in memory into an uncompressed BMP file. A picture that came from another
// format first goes through MakeBmpForm, which repacks pixels BMP lacks and marks the result as
// BMP; WriteBmp then builds headers, masks and palette in one block and sends it out ahead of the
// rows. HeaderSize, MaskBytes and PixelOffset are the single source of the layout, so the size
// check, the header fields and the copying positions agree.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kSrgbColourSpace = 0x73524742;  // 'sRGB'

// An alpha mask has no place after a 40-byte header; only V4 and later hold one.
uint32_t HeaderSize(const Bitmap& bitmap) {
  return bitmap.compression == kBiBitfields && bitmap.masks[kAlpha] != 0 ? kV4HeaderSize
                                                                         : kInfoHeaderSize;
}

// Three 4-byte masks follow a 40-byte header. A V4 header has room for them inside itself, so
// nothing is added there.
uint32_t MaskBytes(const Bitmap& bitmap) {
  return bitmap.compression == kBiBitfields && HeaderSize(bitmap) == kInfoHeaderSize ? 12 : 0;
}

// Where the rows start. A 256-colour picture gives 14 + 40 + 0 + 1024 = 1078, a bit-field one
// without alpha or palette 14 + 40 + 12 = 66, and one with alpha 14 + 108 = 122.
uint64_t PixelOffset(const Bitmap& bitmap) {
  return kFileHeaderSize + HeaderSize(bitmap) + MaskBytes(bitmap) + bitmap.palette.size();
}

}  // namespace

// Builds the converted picture in a separate Bitmap and moves it over *bitmap only once it is
// complete, so a failure leaves the caller's picture as it was.
bool MakeBmpForm(Bitmap* bitmap, std::string* error) {
  if (bitmap->origin == Origin::kBmp) return true;
  // RGBA from a PNG is held as 32-bit pixels with an alpha mask already.
  const bool clear = HasTransparency(*bitmap) && bitmap->format != PixelFormat::kRgb32;
  const bool two_bit = bitmap->format == PixelFormat::kIndex2;
  if (clear || two_bit) {
    // Transparency needs 32-bit pixels with an alpha mask; 2-bit indices widen to 4 bits.
    Bitmap wide;
    wide.width = bitmap->width;
    wide.height = bitmap->height;
    wide.top_down = bitmap->top_down;
    if (clear) {
      SetBgraLayout(&wide);
    } else {
      wide.bits = 4;
      wide.format = PixelFormat::kIndex4;
      wide.palette = bitmap->palette;
    }
    wide.x_density = bitmap->x_density;
    wide.y_density = bitmap->y_density;
    wide.stride = static_cast<size_t>(RowStride(static_cast<uint64_t>(wide.width), wide.bits));
    // Multiplied in 64 bits and checked together with the headers before any memory is taken for
    // the rows.
    const uint64_t size = static_cast<uint64_t>(wide.stride) * wide.height;
    if (size + PixelOffset(wide) > kMaxOutputBytes) {
      *error = "output too large for a BMP file: " + std::to_string(wide.width) + " x " +
               std::to_string(wide.height) + " at " + std::to_string(wide.bits) + " bits per pixel";
      return false;
    }
    std::vector<uint8_t> rgba;
    // The rows must come back zeroed: the 4-bit branch below ORs two indices into a byte, and the
    // padding at the end of a row is never written.
    if (!AllocateBytes(&wide.rows, size) ||
        (clear && !AllocateBytes(&rgba, 4 * static_cast<uint64_t>(wide.width)))) {
      *error = "not enough memory to convert the picture for a BMP file";
      return false;
    }
    for (int32_t y = 0; y < wide.height; ++y) {
      const uint8_t* from = bitmap->rows.data() + static_cast<size_t>(y) * bitmap->stride;
      uint8_t* to = wide.rows.data() + static_cast<size_t>(y) * wide.stride;
      if (clear) {
        RowToRgba(*bitmap, from, rgba.data());
        for (int32_t x = 0; x < wide.width; ++x) {
          const uint8_t* p = rgba.data() + 4 * x;
          // Little-endian storing puts the bytes in memory as blue, green, red, alpha.
          StoreU32(to + 4 * x, static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2]);
        }
      } else {
        for (int32_t x = 0; x < wide.width; ++x) {
          // The leftmost pixel sits in the highest bits. For x = 5 the index is from[1] >> 4 & 3,
          // and it goes into the low half of to[2].
          const unsigned index = from[x / 4] >> (6 - 2 * (x % 4)) & 3;
          to[x / 2] |= static_cast<uint8_t>(index << (x % 2 == 0 ? 4 : 0));
        }
      }
    }
    *bitmap = std::move(wide);
  }
  // From here on the picture counts as a BMP, so a second call returns at once. What was carried
  // along from a PNG is dropped.
  bitmap->origin = Origin::kBmp;
  bitmap->png = PngExtras();
  return true;
}

uint64_t BmpFileSize(const Bitmap& bitmap) {
  return PixelOffset(bitmap) + static_cast<uint64_t>(bitmap.stride) * bitmap.height;
}

bool WriteBmp(std::FILE* file, const Bitmap& bitmap, const WriteSettings&, std::string* error) {
  const uint32_t header_size = HeaderSize(bitmap);
  const uint64_t offset = PixelOffset(bitmap);
  const uint64_t data_size = static_cast<uint64_t>(bitmap.stride) * bitmap.height;
  const uint64_t file_size = offset + data_size;
  // The size field in the file header has 32 bits, so a larger file is refused before the first
  // byte is written.
  if (file_size > 0xFFFFFFFFu) {
    *error = "output too large for a BMP file";
    return false;
  }

  // Zero-filled, so the fields not stored below, such as the reserved ones, are written as 0.
  std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
  uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreU32(p + 2, static_cast<uint32_t>(file_size));
  StoreU32(p + 10, static_cast<uint32_t>(offset));

  uint8_t* info = p + kFileHeaderSize;
  StoreU32(info, header_size);
  StoreU32(info + 4, static_cast<uint32_t>(bitmap.width));
  // A negative height marks rows stored top first: 3 such rows are stored as 0xFFFFFFFD.
  StoreU32(info + 8, static_cast<uint32_t>(bitmap.top_down ? -bitmap.height : bitmap.height));
  StoreU16(info + 12, 1);
  StoreU16(info + 14, static_cast<uint16_t>(bitmap.bits));
  StoreU32(info + 16, bitmap.compression);
  StoreU32(info + 20, static_cast<uint32_t>(data_size));
  // A resolution the reader would refuse (from a PNG's pHYs) is written as unknown, both axes
  // together so that no aspect ratio is made up.
  const bool density_kept = bitmap.x_density >= 0 && bitmap.x_density <= kMaxDensity &&
                            bitmap.y_density >= 0 && bitmap.y_density <= kMaxDensity;
  StoreU32(info + 24, density_kept ? static_cast<uint32_t>(bitmap.x_density) : 0);
  StoreU32(info + 28, density_kept ? static_cast<uint32_t>(bitmap.y_density) : 0);
  StoreU32(info + 32, static_cast<uint32_t>(bitmap.colours()));
  if (header_size == kV4HeaderSize) {
    for (int c = kRed; c <= kAlpha; ++c) StoreU32(info + 40 + 4 * c, bitmap.masks[c]);
    // The four masks take bytes 40 to 55 of the header, which puts the colour space at 56.
    StoreU32(info + 56, kSrgbColourSpace);  // end points and gamma stay 0, unused for sRGB
  } else if (MaskBytes(bitmap) != 0) {
    for (int c = kRed; c <= kBlue; ++c) StoreU32(info + 40 + 4 * c, bitmap.masks[c]);
  }
  if (!bitmap.palette.empty()) {
    // The palette ends exactly at offset, because PixelOffset added up the same three sizes.
    std::memcpy(info + header_size + MaskBytes(bitmap), bitmap.palette.data(),
                bitmap.palette.size());
  }

  // The rows go out as held, padding included, so rows.size() has to equal the stride times height
  // announced in the header. The file is neither flushed nor closed here.
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size() ||
      std::fwrite(bitmap.rows.data(), 1, bitmap.rows.size(), file) != bitmap.rows.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace z32

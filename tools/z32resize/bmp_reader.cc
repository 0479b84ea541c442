// Reading BMP files into a Bitmap, every header field checked before anything is allocated.
#include "bmp_reader.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bytes.h"

namespace z32 {
namespace {

// Parses a BMP strictly front to back: headers, masks, palette, the gap before the pixels, then
// the pixels. The order of the steps is therefore fixed by the file layout. ReadBmp and InspectBmp
// both run ReadBmpFile, and only the inspecting call lets RLE data through, which CheckRle walks
// without storing pixels. Each refusal writes a message to error and returns false. The picture is
// built in a local Bitmap and moved to the caller as the last step, so a failed read leaves the
// caller's bitmap as it was.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kOs2HeaderSize = 64;  // its compression 3 and 4 mean other things
// Sizes the fixed header buffer in ReadBmpFile, so it must not be smaller than the largest size
// KnownHeaderSize accepts.
constexpr uint32_t kMaxHeaderSize = 124;

// Besides choosing the supported headers, this list bounds the later read into a fixed buffer:
// nothing below 12 or above 124 gets through.
bool KnownHeaderSize(uint32_t size) {
  switch (size) {
    case 12:   // core
    case 40:   // info
    case 52:   // info with colour masks
    case 56:   // info with colour and alpha masks
    case 64:   // second core version
    case 108:  // V4
    case 124:  // V5
      return true;
    default:
      return false;
  }
}

// A zero mask counts as not contiguous, so a caller that allows an absent channel has to skip it
// first.
bool ContiguousMask(uint32_t mask) {
  if (mask == 0) return false;
  // Isolates the lowest set bit. Adding it to a single run of ones carries out of the run: 0x07E0
  // + 0x20 = 0x0800, which shares no bit with the mask. With a hole, 0x05E0 + 0x20 = 0x0600 still
  // shares 0x0400 and is refused. A run that reaches bit 31 wraps to 0 and passes.
  uint32_t low = mask & (~mask + 1);
  return ((mask + low) & mask) == 0;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

std::string MaskText(const uint32_t* masks) {
  std::string text =
      "red " + Hex(masks[kRed]) + ", green " + Hex(masks[kGreen]) + ", blue " + Hex(masks[kBlue]);
  if (masks[kAlpha] != 0) text += ", alpha " + Hex(masks[kAlpha]);
  return text;
}

// Sorts bit-field masks into a pixel format, or explains why they are refused.
bool ClassifyMasks(int bits, const uint32_t* masks, PixelFormat* format, std::string* error) {
  // Masks are stored as 32-bit values even for 16-bit pixels, so bits above the pixel have to be
  // ruled out separately.
  const uint32_t limit = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  bool valid = true;
  uint32_t seen = 0;
  for (int c = kRed; c <= kAlpha; ++c) {
    uint32_t mask = masks[c];
    // Alpha alone may be absent; a zero red, green or blue mask makes the set invalid.
    if (c == kAlpha && mask == 0) continue;
    // The seen bits catch overlaps: a mask that shares a bit with an earlier channel is refused,
    // since one bit cannot belong to two channels.
    if (!ContiguousMask(mask) || (mask & ~limit) != 0 || (mask & seen) != 0) valid = false;
    seen |= mask;
  }
  if (!valid) {
    *error = "invalid bit masks: " + MaskText(masks);
    return false;
  }
  // Just two 16-bit layouts are taken, both without alpha. Well-formed masks of another shape,
  // such as 5-5-5 with alpha 0x8000, end in the unsupported message.
  if (bits == 16) {
    if (masks[kAlpha] == 0 && masks[kRed] == 0x7C00 && masks[kGreen] == 0x03E0 &&
        masks[kBlue] == 0x001F) {
      *format = PixelFormat::kRgb555;
      return true;
    }
    if (masks[kAlpha] == 0 && masks[kRed] == 0xF800 && masks[kGreen] == 0x07E0 &&
        masks[kBlue] == 0x001F) {
      *format = PixelFormat::kRgb565;
      return true;
    }
    *error = "unsupported 16-bit masks: " + MaskText(masks);
    return false;
  }
  // 32 bits: each channel becomes one byte while scaling, so no channel may be wider.
  bool whole_bytes = true;
  for (int c = kRed; c <= kAlpha; ++c) {
    uint32_t mask = masks[c];
    if (mask == 0) continue;
    // Masks are contiguous by now, so the bit count is the channel's width: 0x3FF00000 has ten
    // bits and is refused.
    if (std::popcount(mask) > 8) {
      *error = "unsupported 32-bit masks (a channel wider than 8 bits): " + MaskText(masks);
      return false;
    }
    int shift = std::countr_zero(mask);
    // A whole byte starts at a multiple of 8 and holds eight ones. 0x00FF0000 has shift 16 and
    // leaves 0xFF, so it qualifies; 0x0FF00000 has shift 20 and makes the picture kMasked32. The
    // bytes may come in any order, which only the masks record.
    if (shift % 8 != 0 || mask >> shift != 0xFF) whole_bytes = false;
  }
  *format = whole_bytes ? PixelFormat::kRgb32 : PixelFormat::kMasked32;
  return true;
}

// First palette index at or past colours, or -1 when every pixel lies inside the palette.
int64_t FirstIndexOutside(const Bitmap& bitmap) {
  // Expects rows and stride to be filled in and bits to be 1, 4 or 8. Rows are taken in file
  // order, and only width pixels of each are looked at, so padding bits may hold anything.
  const size_t colours = bitmap.colours();
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(y) * bitmap.stride;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      unsigned index;
      switch (bitmap.bits) {
        case 1:
          // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
          index = row[x / 8] >> (7 - x % 8) & 1;
          break;
        case 4:
          index = row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
          // Even columns use the high half of the byte, odd ones the low half: x = 3 is the low
          // half of byte 1.
          break;
        default:
          index = row[x];
          break;
      }
      if (index >= colours) return index;
    }
  }
  return -1;
}

}  // namespace

std::string CompressionName(uint32_t compression, uint32_t header_size) {
  switch (compression) {
    case kBiRgb:
      return "BI_RGB";
    case kBiRle8:
      return "RLE8";
    case kBiRle4:
      return "RLE4";
    case kBiBitfields:
      // The same number names a different scheme under the 64-byte header, so messages need the
      // header size too.
      return header_size == kOs2HeaderSize ? "Huffman 1D" : "BI_BITFIELDS";
    case kBiJpeg:
      return header_size == kOs2HeaderSize ? "RLE24" : "JPEG";
    case kBiPng:
      return "PNG";
    case kBiAlphaBitfields:
      return "BI_ALPHABITFIELDS";
    default:
      return std::to_string(compression);
  }
}

namespace {

// Checks the runs of an RLE picture against its bounds and palette without decoding it: every
// run and literal stays inside its row, no jump leaves the picture, every index lies inside
// the palette, and the data ends with its end-of-picture mark within budget bytes.
bool CheckRle(InputFile* input, const Bitmap& bitmap, uint64_t budget, std::string* error) {
  const bool rle8 = bitmap.bits == 8;
  const std::string name = rle8 ? "RLE8" : "RLE4";
  const int64_t width = bitmap.width;
  const int64_t height = bitmap.height;
  const uint64_t colours = bitmap.colours();
  uint64_t used = 0;
  // The position of the next pixel. y counts stored rows from 0, so row 0 in a message is the
  // bottom row of the picture. x may equal width and y may equal height, meaning just past the
  // end, but no pixel may be drawn there.
  int64_t x = 0, y = 0;
  auto next = [&](uint8_t* value) {
    // The budget is tested before the read, so no byte past the RLE data is taken from the input.
    if (used >= budget || input->Read(value, 1) != 1) return false;
    ++used;
    return true;
  };
  auto fail = [&](const std::string& what) {
    *error = "bad " + name + " data: " + what + " (row " + std::to_string(y) + ")";
    return false;
  };
  auto ended = [&]() {
    *error = input->read_error() ? std::string("read error")
                                 : name + " data ends before its end-of-picture mark";
    return false;
  };
  auto outside = [&](unsigned index) {
    *error = "pixel index " + std::to_string(index) + " lies outside the palette of " +
             std::to_string(colours) + " colours";
    return false;
  };
  for (;;) {
    uint8_t count, value;
    if (!next(&count) || !next(&value)) return ended();
    if (count > 0) {  // a run of count pixels of one index, or two alternating for RLE4
      if (y >= height) return fail("a run lies past the last row");
      // With width 10 and x = 8, a run of 2 fits exactly and a run of 3 is refused; runs do not
      // wrap into the next row.
      if (x + count > width) return fail("a run passes the end of its row");
      const unsigned first = rle8 ? value : value >> 4u;
      if (first >= colours) return outside(first);
      // An RLE4 run alternates the high and low halves. A run of one pixel never draws the low
      // half, so that half may then hold any value.
      if (!rle8 && count > 1 && (value & 0xFu) >= colours) return outside(value & 0xFu);
      x += count;
      continue;
    }
    if (value == 0) {  // end of row
      ++y;
      x = 0;
      // Reaching y == height is allowed, because the last row may have its own end-of-row mark
      // before the end-of-picture mark. In a 2-row picture the third such mark fails.
      if (y > height) return fail("an end of row lies past the last row");
      continue;
    }
    // Rows and pixels not yet covered are accepted here, and any budget left over is not examined.
    if (value == 1) return true;  // end of picture
    if (value == 2) {             // jump right and up
      uint8_t dx, dy;
      if (!next(&dx) || !next(&dy)) return ended();
      // Both offsets are unsigned bytes, so a jump can never go left or back down.
      x += dx;
      y += dy;
      // A jump may land just past the end of a row, or at the very start of the position after the
      // last row, but nowhere further along there.
      if (x > width || y > height || (y == height && x > 0)) {
        return fail("a jump leaves the picture");
      }
      continue;
    }
    // value literal pixels, padded to a whole number of 16-bit words.
    if (y >= height) return fail("literal pixels lie past the last row");
    if (x + value > width) return fail("literal pixels pass the end of their row");
    // Here value is at least 3, since 0, 1 and 2 are marks handled above. Five RLE4 pixels take 3
    // bytes plus 1 of padding, so four bytes are read.
    const unsigned bytes = rle8 ? value : (value + 1u) / 2u;
    for (unsigned i = 0; i < bytes + (bytes & 1u); ++i) {
      uint8_t byte;
      if (!next(&byte)) return ended();
      // The padding byte must exist and counts against the budget, but its value is ignored.
      if (i >= bytes) continue;
      const unsigned high = rle8 ? byte : byte >> 4u;
      if (high >= colours) return outside(high);
      // With an odd number of RLE4 pixels the last low half is unused: for value 5 and i = 2, 2 *
      // 2 + 1 is not below 5, so it is not checked.
      if (!rle8 && 2 * i + 1 < value && (byte & 0xFu) >= colours) return outside(byte & 0xFu);
    }
    x += value;
  }
}

// The fields of a BMP file's headers, and what the reader has made of them so far.
struct BmpHeader {
  uint8_t bytes[kFileHeaderSize + kMaxHeaderSize] = {};  // file header, then info header
  uint32_t size_field = 0;
  uint32_t offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool top_down = false;
  uint32_t planes = 0;
  uint32_t bits = 0;
  uint32_t compression = kBiRgb;
  uint32_t image_size = 0;
  uint32_t colours_used = 0;
  int32_t x_density = 0;
  int32_t y_density = 0;
  bool bitfields = false;  // the masks of BI_BITFIELDS
  bool rle = false;        // RLE8 or RLE4, taken only when inspecting
  const uint8_t* info() const { return bytes + kFileHeaderSize; }
};

// Reads the file header and the info header into *h.
bool ReadHeaders(InputFile* input, BmpHeader* h, std::string* error) {
  const size_t got = input->Read(h->bytes, kFileHeaderSize + 4);
  if (got < 2 || h->bytes[0] != 'B' || h->bytes[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  if (got < kFileHeaderSize + 4) {
    *error = "truncated header";
    return false;
  }
  h->size_field = LoadU32(h->bytes + 2);
  h->offset = LoadU32(h->bytes + 10);
  h->header_size = LoadU32(h->bytes + kFileHeaderSize);
  if (!KnownHeaderSize(h->header_size)) {
    *error = "unsupported header size " + std::to_string(h->header_size);
    return false;
  }
  if (!input->ReadExact(h->bytes + kFileHeaderSize + 4, h->header_size - 4)) {
    *error = "truncated header";
    return false;
  }
  const uint8_t* info = h->info();
  if (h->header_size == kCoreHeaderSize) {
    h->width = LoadU16(info + 4);
    h->height = LoadU16(info + 6);
    h->planes = LoadU16(info + 8);
    h->bits = LoadU16(info + 10);
  } else {
    h->width = LoadI32(info + 4);
    h->height = LoadI32(info + 8);
    h->planes = LoadU16(info + 12);
    h->bits = LoadU16(info + 14);
    h->compression = LoadU32(info + 16);
    h->image_size = LoadU32(info + 20);
    h->x_density = LoadI32(info + 24);
    h->y_density = LoadI32(info + 28);
    h->colours_used = LoadU32(info + 32);
  }
  h->top_down = h->height < 0;
  if (h->top_down) h->height = -h->height;
  return true;
}

// Checks the size, planes, depth and compression fields; with inspect, RLE is taken.
bool CheckPictureFields(BmpHeader* h, bool inspect, std::string* error) {
  if (h->width <= 0) {
    *error = "invalid width " + std::to_string(h->width);
    return false;
  }
  if (h->height == 0) {
    *error = "invalid height 0";
    return false;
  }
  if (h->planes != 1) {
    *error = "invalid plane count " + std::to_string(h->planes);
    return false;
  }
  const uint32_t bits = h->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "unsupported bit depth " + std::to_string(bits);
    return false;
  }
  const std::string compression = CompressionName(h->compression, h->header_size);
  h->bitfields = h->compression == kBiBitfields && h->header_size != kOs2HeaderSize;
  h->rle = inspect && (h->compression == kBiRle8 || h->compression == kBiRle4);
  if (h->compression != kBiRgb && !h->bitfields && !h->rle) {
    *error = "unsupported compression " + compression;
    return false;
  }
  if (h->bitfields && bits != 16 && bits != 32) {
    *error = "invalid compression BI_BITFIELDS at " + std::to_string(bits) + " bits per pixel";
    return false;
  }
  if (h->rle && bits != (h->compression == kBiRle8 ? 8u : 4u)) {
    *error =
        "invalid compression " + compression + " at " + std::to_string(bits) + " bits per pixel";
    return false;
  }
  if (h->rle && h->top_down) {
    *error = compression + " with a negative height (RLE pictures are stored bottom-up)";
    return false;
  }
  if (h->width > kMaxSide || h->height > kMaxSide) {
    *error = "image too large: " + std::to_string(h->width) + " x " + std::to_string(h->height);
    return false;
  }
  if (h->x_density < 0 || h->x_density > kMaxDensity || h->y_density < 0 ||
      h->y_density > kMaxDensity) {
    *error = "implausible resolution: " + std::to_string(h->x_density) + " x " +
             std::to_string(h->y_density) + " pixels per metre";
    return false;
  }
  return true;
}

// The pixel format of a picture without bit fields.
PixelFormat PlainFormat(uint32_t bits) {
  switch (bits) {
    case 1:
      return PixelFormat::kMono;
    case 4:
      return PixelFormat::kIndex4;
    case 8:
      return PixelFormat::kIndex8;
    case 16:
      return PixelFormat::kRgb555;
    case 24:
      return PixelFormat::kRgb24;
    default:
      return PixelFormat::kRgb32;
  }
}

// Reads the masks (after a 40-byte header, inside the longer ones) and sets the pixel format.
// *position is where the masks end.
bool ReadMasks(InputFile* input, const BmpHeader& h, Bitmap* result, uint64_t* position,
               std::string* error) {
  if (!h.bitfields) {
    if (h.rle) result->compression = h.compression;
    result->format = PlainFormat(h.bits);
    return true;
  }
  result->compression = kBiBitfields;
  if (h.header_size == kInfoHeaderSize) {
    uint8_t masks[12];
    if ((input->size_known() && *position + sizeof masks > input->size()) ||
        !input->ReadExact(masks, sizeof masks)) {
      *error = "truncated header";
      return false;
    }
    *position += sizeof masks;
    for (int c = kRed; c <= kBlue; ++c) result->masks[c] = LoadU32(masks + 4 * c);
  } else {
    for (int c = kRed; c <= kBlue; ++c) result->masks[c] = LoadU32(h.info() + 40 + 4 * c);
    if (h.header_size >= 56) result->masks[kAlpha] = LoadU32(h.info() + 52);
  }
  return ClassifyMasks(result->bits, result->masks, &result->format, error);
}

// The palette's entries: every one of an indexed image, or an optional table of another.
bool CountColours(const BmpHeader& h, uint64_t* colours, std::string* error) {
  if (h.bits <= 8) {
    const uint64_t most = uint64_t{1} << h.bits;
    *colours = h.header_size == kCoreHeaderSize || h.colours_used == 0 ? most : h.colours_used;
    if (*colours > most) {
      *error = "palette of " + std::to_string(*colours) + " colours is too large for a " +
               std::to_string(h.bits) + "-bit image";
      return false;
    }
    return true;
  }
  *colours = h.colours_used;
  if (*colours > 256) {
    *error = "palette of " + std::to_string(*colours) + " colours is too large";
    return false;
  }
  return true;
}

// Checks that the palette, from position to palette_end, fits before the pixel data.
bool CheckPalettePlace(const BmpHeader& h, uint64_t position, uint64_t colours,
                       uint64_t palette_end, uint64_t file_size, bool size_known,
                       std::string* error) {
  if (h.offset < position) {
    *error = "pixel data offset " + std::to_string(h.offset) + " lies inside the headers";
    return false;
  }
  if (size_known && palette_end > file_size) {
    *error = "truncated palette";
    return false;
  }
  if (palette_end > h.offset) {
    *error = "palette of " + std::to_string(colours) + " colours runs into the pixel data";
    return false;
  }
  return true;
}

// The messages of size fields larger than the file of length bytes.
bool CheckSizeFields(const BmpHeader& h, uint64_t length, std::string* error) {
  if (h.size_field > length) {
    *error = "file size field says " + std::to_string(h.size_field) + " bytes, the file has " +
             std::to_string(length);
    return false;
  }
  if (h.image_size > length - h.offset) {
    *error = "image size field says " + std::to_string(h.image_size) + " bytes, the file has " +
             std::to_string(length - h.offset) + " after the pixel offset";
    return false;
  }
  return true;
}

// Holds uncompressed rows, which are read whole, to the limit; RLE data is only walked
// through. In a file of known size, the pixel data and the size fields must fit.
bool CheckPixelData(const BmpHeader& h, uint64_t data_size, uint64_t max_pixel_bytes,
                    InputFile* input, std::string* error) {
  if (data_size > max_pixel_bytes) {
    *error =
        PixelLimitMessage(h.width, h.height, static_cast<int>(h.bits), data_size, max_pixel_bytes);
    return false;
  }
  if (!input->size_known()) return true;
  if (h.offset + data_size > input->size()) {
    *error = "truncated pixel data";
    return false;
  }
  return CheckSizeFields(h, input->size(), error);
}

// Reads the palette into result->palette as blue, green, red, 0 entries and skips to the
// pixel data.
bool ReadPalette(InputFile* input, const BmpHeader& h, uint64_t colours, uint64_t palette_end,
                 Bitmap* result, std::string* error) {
  const uint64_t entry_size = h.header_size == kCoreHeaderSize ? 3 : 4;
  std::vector<uint8_t> palette_bytes;
  if (!AllocateBytes(&palette_bytes, colours * entry_size) ||
      !AllocateBytes(&result->palette, colours * 4) ||
      !AllocateBytes(&result->rows, static_cast<uint64_t>(result->stride) * result->height)) {
    *error = "not enough memory for " + std::to_string(h.width) + " x " + std::to_string(h.height);
    return false;
  }
  if (!input->ReadExact(palette_bytes.data(), palette_bytes.size())) {
    *error = input->read_error() ? "read error" : "truncated palette";
    return false;
  }
  for (uint64_t i = 0; i < colours; ++i) {
    std::memcpy(&result->palette[i * 4], &palette_bytes[i * entry_size], 3);
  }
  if (!input->Skip(h.offset - palette_end)) {
    *error = input->read_error() ? "read error" : "truncated pixel data";
    return false;
  }
  return true;
}

// Reads the rows, or walks through RLE data, image_size bytes of it; a size of 0 leaves it to
// run to the end of the file.
bool ReadPixels(InputFile* input, const BmpHeader& h, Bitmap* result, std::string* error) {
  if (h.rle) {
    uint64_t budget = h.image_size;
    if (budget == 0) budget = input->size_known() ? input->size() - h.offset : UINT64_MAX;
    return CheckRle(input, *result, budget, error);
  }
  if (!input->ReadExact(result->rows.data(), result->rows.size())) {
    *error = input->read_error() ? "read error" : "truncated pixel data";
    return false;
  }
  return true;
}

// A stream's length shows only at its end: reads on as far as the size fields reach, then
// checks them against what there was.
bool CheckStreamLength(InputFile* input, const BmpHeader& h, std::string* error) {
  const uint64_t needed = std::max<uint64_t>(h.size_field, uint64_t{h.offset} + h.image_size);
  uint64_t length = input->position();
  if (needed > length) {
    uint8_t scratch[4096];
    while (length < needed) {
      const uint64_t want = std::min<uint64_t>(sizeof scratch, needed - length);
      const size_t read = input->Read(scratch, static_cast<size_t>(want));
      length += read;
      if (read < want) break;
    }
    if (input->read_error()) {
      *error = "read error";
      return false;
    }
  }
  return CheckSizeFields(h, length, error);
}

// Reads a BMP file; with inspect, RLE pictures are checked and described instead of refused.
bool ReadBmpFile(InputFile* input, uint64_t max_pixel_bytes, bool inspect, Bitmap* bitmap,
                 bool* scalable, std::string* error) {
  const bool size_known = input->size_known();
  const uint64_t file_size = input->size();
  BmpHeader h;
  if (!ReadHeaders(input, &h, error) || !CheckPictureFields(&h, inspect, error)) return false;

  Bitmap result;
  result.width = static_cast<int32_t>(h.width);
  result.height = static_cast<int32_t>(h.height);
  result.top_down = h.top_down;
  result.bits = static_cast<int>(h.bits);
  result.header_size = h.header_size;
  result.x_density = h.x_density;
  result.y_density = h.y_density;
  uint64_t position = kFileHeaderSize + h.header_size;
  if (!ReadMasks(input, h, &result, &position, error)) return false;

  uint64_t colours;
  if (!CountColours(h, &colours, error)) return false;
  const uint64_t entry_size = h.header_size == kCoreHeaderSize ? 3 : 4;
  const uint64_t palette_end = position + colours * entry_size;
  if (!CheckPalettePlace(h, position, colours, palette_end, file_size, size_known, error)) {
    return false;
  }
  result.stride = h.rle ? 0 : static_cast<size_t>(RowStride(result.width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * result.height;
  if (!CheckPixelData(h, data_size, max_pixel_bytes, input, error) ||
      !ReadPalette(input, h, colours, palette_end, &result, error) ||
      !ReadPixels(input, h, &result, error)) {
    return false;
  }
  if (!size_known && !CheckStreamLength(input, h, error)) return false;

  if (!h.rle && h.bits <= 8) {
    int64_t index = FirstIndexOutside(result);
    if (index >= 0) {
      *error = "pixel index " + std::to_string(index) + " lies outside the palette of " +
               std::to_string(colours) + " colours";
      return false;
    }
  }
  *scalable = !h.rle;
  *bitmap = std::move(result);
  return true;
}

}  // namespace

// The scalable flag is dropped because RLE is refused on this path, so a success always means
// usable rows.
bool ReadBmp(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error) {
  bool scalable = false;
  return ReadBmpFile(input, max_pixel_bytes, false, bitmap, &scalable, error);
}

// An RLE picture succeeds with scalable false and no rows, so callers must test the flag before
// touching pixels. Uncompressed files are still read in full and held to max_pixel_bytes.
bool InspectBmp(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, bool* scalable,
                std::string* error) {
  return ReadBmpFile(input, max_pixel_bytes, true, bitmap, scalable, error);
}

}  // namespace z32

// Reading BMP files into a Bitmap, every header field checked before anything is allocated.
#include "bmp_reader.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "bytes.h"

namespace z32 {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kOs2HeaderSize = 64;  // its compression 3 and 4 mean other things
constexpr uint32_t kMaxHeaderSize = 124;

// Densities above this (25,400 dots per inch) describe no real device; they mark a damaged
// header and would be carried into the output.
constexpr int32_t kMaxDensity = 1000000;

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

bool ContiguousMask(uint32_t mask) {
  if (mask == 0) return false;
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
  const uint32_t limit = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  bool valid = true;
  uint32_t seen = 0;
  for (int c = kRed; c <= kAlpha; ++c) {
    uint32_t mask = masks[c];
    if (c == kAlpha && mask == 0) continue;
    if (!ContiguousMask(mask) || (mask & ~limit) != 0 || (mask & seen) != 0) valid = false;
    seen |= mask;
  }
  if (!valid) {
    *error = "invalid bit masks: " + MaskText(masks);
    return false;
  }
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
    if (std::popcount(mask) > 8) {
      *error = "unsupported 32-bit masks (a channel wider than 8 bits): " + MaskText(masks);
      return false;
    }
    int shift = std::countr_zero(mask);
    if (shift % 8 != 0 || mask >> shift != 0xFF) whole_bytes = false;
  }
  *format = whole_bytes ? PixelFormat::kRgb32 : PixelFormat::kMasked32;
  return true;
}

// Reads exactly count bytes; false on a short read.
bool ReadExact(std::FILE* file, uint8_t* dst, uint64_t count) {
  return std::fread(dst, 1, static_cast<size_t>(count), file) == count;
}

// Skips count bytes of a gap between palette and pixels; false on a short read.
bool Skip(std::FILE* file, uint64_t count) {
  uint8_t scratch[4096];
  while (count > 0) {
    size_t chunk = count < sizeof scratch ? static_cast<size_t>(count) : sizeof scratch;
    if (std::fread(scratch, 1, chunk, file) != chunk) return false;
    count -= chunk;
  }
  return true;
}

// First palette index at or past colours, or -1 when every pixel lies inside the palette.
int64_t FirstIndexOutside(const Bitmap& bitmap) {
  const size_t colours = bitmap.colours();
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(y) * bitmap.stride;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      unsigned index;
      switch (bitmap.bits) {
        case 1:
          index = row[x / 8] >> (7 - x % 8) & 1;
          break;
        case 4:
          index = row[x / 2] >> (x % 2 == 0 ? 4 : 0) & 0xF;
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

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : file_(file) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (file_ != nullptr) std::fclose(file_);
  }

 private:
  std::FILE* file_;
};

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

bool ReadBmp(const std::string& path, Bitmap* bitmap, std::string* error) {
  // Only a regular file: opening a pipe or a device could wait for ever.
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code) {
    *error = "cannot open: " + code.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = "not a regular file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  FileCloser closer(file);
  const uint64_t file_size = std::filesystem::file_size(path, code);
  if (code) {
    *error = "cannot read: " + code.message();
    return false;
  }

  // File header and the size field of the info header.
  uint8_t head[kFileHeaderSize + kMaxHeaderSize] = {};
  size_t got = std::fread(head, 1, kFileHeaderSize + 4, file);
  if (got < 2 || head[0] != 'B' || head[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  if (got < kFileHeaderSize + 4) {
    *error = "truncated header";
    return false;
  }
  const uint32_t size_field = LoadU32(head + 2);
  const uint32_t offset = LoadU32(head + 10);
  const uint32_t header_size = LoadU32(head + kFileHeaderSize);
  if (!KnownHeaderSize(header_size)) {
    *error = "unsupported header size " + std::to_string(header_size);
    return false;
  }
  if (!ReadExact(file, head + kFileHeaderSize + 4, header_size - 4)) {
    *error = "truncated header";
    return false;
  }

  const uint8_t* info = head + kFileHeaderSize;
  int64_t width, height;
  uint32_t planes, bits, compression = kBiRgb, image_size = 0, colours_used = 0;
  int32_t x_density = 0, y_density = 0;
  if (header_size == kCoreHeaderSize) {
    width = LoadU16(info + 4);
    height = LoadU16(info + 6);
    planes = LoadU16(info + 8);
    bits = LoadU16(info + 10);
  } else {
    width = LoadI32(info + 4);
    height = LoadI32(info + 8);
    planes = LoadU16(info + 12);
    bits = LoadU16(info + 14);
    compression = LoadU32(info + 16);
    image_size = LoadU32(info + 20);
    x_density = LoadI32(info + 24);
    y_density = LoadI32(info + 28);
    colours_used = LoadU32(info + 32);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;

  if (width <= 0) {
    *error = "invalid width " + std::to_string(width);
    return false;
  }
  if (height == 0) {
    *error = "invalid height 0";
    return false;
  }
  if (planes != 1) {
    *error = "invalid plane count " + std::to_string(planes);
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "unsupported bit depth " + std::to_string(bits);
    return false;
  }
  const bool bitfields = compression == kBiBitfields && header_size != kOs2HeaderSize;
  if (compression != kBiRgb && !bitfields) {
    *error = "unsupported compression " + CompressionName(compression, header_size);
    return false;
  }
  if (bitfields && bits != 16 && bits != 32) {
    *error = "invalid compression BI_BITFIELDS at " + std::to_string(bits) + " bits per pixel";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide) {
    *error = "image too large: " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  if (x_density < 0 || x_density > kMaxDensity || y_density < 0 || y_density > kMaxDensity) {
    *error = "implausible resolution: " + std::to_string(x_density) + " x " +
             std::to_string(y_density) + " pixels per metre";
    return false;
  }

  Bitmap result;
  result.width = static_cast<int32_t>(width);
  result.height = static_cast<int32_t>(height);
  result.top_down = top_down;
  result.bits = static_cast<int>(bits);
  result.header_size = header_size;
  result.x_density = x_density;
  result.y_density = y_density;

  // Masks: after a 40-byte header, inside the longer ones.
  uint64_t position = kFileHeaderSize + header_size;
  if (bitfields) {
    result.compression = kBiBitfields;
    if (header_size == kInfoHeaderSize) {
      uint8_t masks[12];
      if (position + sizeof masks > file_size || !ReadExact(file, masks, sizeof masks)) {
        *error = "truncated header";
        return false;
      }
      position += sizeof masks;
      for (int c = kRed; c <= kBlue; ++c) result.masks[c] = LoadU32(masks + 4 * c);
    } else {
      for (int c = kRed; c <= kBlue; ++c) result.masks[c] = LoadU32(info + 40 + 4 * c);
      if (header_size >= 56) result.masks[kAlpha] = LoadU32(info + 52);
    }
    if (!ClassifyMasks(result.bits, result.masks, &result.format, error)) return false;
  } else {
    switch (bits) {
      case 1:
        result.format = PixelFormat::kMono;
        break;
      case 4:
        result.format = PixelFormat::kIndex4;
        break;
      case 8:
        result.format = PixelFormat::kIndex8;
        break;
      case 16:
        result.format = PixelFormat::kRgb555;
        break;
      case 24:
        result.format = PixelFormat::kRgb24;
        break;
      default:
        result.format = PixelFormat::kRgb32;
        break;
    }
  }

  // Palette: every entry of an indexed image, or an optional table of another.
  const uint64_t entry_size = header_size == kCoreHeaderSize ? 3 : 4;
  uint64_t colours;
  if (bits <= 8) {
    const uint64_t most = uint64_t{1} << bits;
    colours = header_size == kCoreHeaderSize || colours_used == 0 ? most : colours_used;
    if (colours > most) {
      *error = "palette of " + std::to_string(colours) + " colours is too large for a " +
               std::to_string(bits) + "-bit image";
      return false;
    }
  } else {
    colours = colours_used;
    if (colours > 256) {
      *error = "palette of " + std::to_string(colours) + " colours is too large";
      return false;
    }
  }
  if (offset < position) {
    *error = "pixel data offset " + std::to_string(offset) + " lies inside the headers";
    return false;
  }
  const uint64_t palette_end = position + colours * entry_size;
  if (palette_end > file_size) {
    *error = "truncated palette";
    return false;
  }
  if (palette_end > offset) {
    *error = "palette of " + std::to_string(colours) + " colours runs into the pixel data";
    return false;
  }

  result.stride = static_cast<size_t>(RowStride(result.width, result.bits));
  const uint64_t data_size = static_cast<uint64_t>(result.stride) * result.height;
  if (offset + data_size > file_size) {
    *error = "truncated pixel data";
    return false;
  }
  if (size_field > file_size) {
    *error = "file size field says " + std::to_string(size_field) + " bytes, the file has " +
             std::to_string(file_size);
    return false;
  }
  if (image_size > file_size - offset) {
    *error = "image size field says " + std::to_string(image_size) + " bytes, the file has " +
             std::to_string(file_size - offset) + " after the pixel offset";
    return false;
  }

  std::vector<uint8_t> palette_bytes;
  if (!AllocateBytes(&palette_bytes, colours * entry_size) ||
      !AllocateBytes(&result.palette, colours * 4) || !AllocateBytes(&result.rows, data_size)) {
    *error = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  if (!ReadExact(file, palette_bytes.data(), palette_bytes.size())) {
    *error = "truncated palette";
    return false;
  }
  for (uint64_t i = 0; i < colours; ++i) {
    std::memcpy(&result.palette[i * 4], &palette_bytes[i * entry_size], 3);
  }
  if (!Skip(file, offset - palette_end) || !ReadExact(file, result.rows.data(), data_size)) {
    *error = std::ferror(file) ? "read error" : "truncated pixel data";
    return false;
  }

  if (bits <= 8) {
    int64_t index = FirstIndexOutside(result);
    if (index >= 0) {
      *error = "pixel index " + std::to_string(index) + " lies outside the palette of " +
               std::to_string(colours) + " colours";
      return false;
    }
  }
  *bitmap = std::move(result);
  return true;
}

}  // namespace z32

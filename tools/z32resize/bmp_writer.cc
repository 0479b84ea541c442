// Writing a Bitmap as a BMP file that other readers open.
#include "bmp_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "bytes.h"

namespace z32 {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kSrgbColourSpace = 0x73524742;  // 'sRGB'

// An alpha mask has no place after a 40-byte header; only V4 and later hold one.
uint32_t HeaderSize(const Bitmap& bitmap) {
  return bitmap.compression == kBiBitfields && bitmap.masks[kAlpha] != 0 ? kV4HeaderSize
                                                                         : kInfoHeaderSize;
}

uint32_t MaskBytes(const Bitmap& bitmap) {
  return bitmap.compression == kBiBitfields && HeaderSize(bitmap) == kInfoHeaderSize ? 12 : 0;
}

uint64_t PixelOffset(const Bitmap& bitmap) {
  return kFileHeaderSize + HeaderSize(bitmap) + MaskBytes(bitmap) + bitmap.palette.size();
}

}  // namespace

uint64_t BmpFileSize(const Bitmap& bitmap) {
  return PixelOffset(bitmap) + static_cast<uint64_t>(bitmap.stride) * bitmap.height;
}

bool WriteBmp(std::FILE* file, const Bitmap& bitmap, std::string* error) {
  const uint32_t header_size = HeaderSize(bitmap);
  const uint64_t offset = PixelOffset(bitmap);
  const uint64_t data_size = static_cast<uint64_t>(bitmap.stride) * bitmap.height;
  const uint64_t file_size = offset + data_size;
  if (file_size > 0xFFFFFFFFu) {
    *error = "output too large for a BMP file";
    return false;
  }

  std::vector<uint8_t> head(static_cast<size_t>(offset), 0);
  uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  StoreU32(p + 2, static_cast<uint32_t>(file_size));
  StoreU32(p + 10, static_cast<uint32_t>(offset));

  uint8_t* info = p + kFileHeaderSize;
  StoreU32(info, header_size);
  StoreU32(info + 4, static_cast<uint32_t>(bitmap.width));
  StoreU32(info + 8, static_cast<uint32_t>(bitmap.top_down ? -bitmap.height : bitmap.height));
  StoreU16(info + 12, 1);
  StoreU16(info + 14, static_cast<uint16_t>(bitmap.bits));
  StoreU32(info + 16, bitmap.compression);
  StoreU32(info + 20, static_cast<uint32_t>(data_size));
  StoreU32(info + 24, static_cast<uint32_t>(bitmap.x_density));
  StoreU32(info + 28, static_cast<uint32_t>(bitmap.y_density));
  StoreU32(info + 32, static_cast<uint32_t>(bitmap.colours()));
  if (header_size == kV4HeaderSize) {
    for (int c = kRed; c <= kAlpha; ++c) StoreU32(info + 40 + 4 * c, bitmap.masks[c]);
    StoreU32(info + 56, kSrgbColourSpace);  // end points and gamma stay 0, unused for sRGB
  } else if (MaskBytes(bitmap) != 0) {
    for (int c = kRed; c <= kBlue; ++c) StoreU32(info + 40 + 4 * c, bitmap.masks[c]);
  }
  if (!bitmap.palette.empty()) {
    std::memcpy(info + header_size + MaskBytes(bitmap), bitmap.palette.data(),
                bitmap.palette.size());
  }

  if (std::fwrite(head.data(), 1, head.size(), file) != head.size() ||
      std::fwrite(bitmap.rows.data(), 1, bitmap.rows.size(), file) != bitmap.rows.size()) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace z32

// The first page of a TIFF file, as the Windows TIFF reader parses it.
#include "tiff_page.h"

namespace z32 {

unsigned TypeSize(uint16_t type) {
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
      return 8;
    default:
      return 0;
  }
}

bool CheckStrips(const TiffPage& page, uint64_t file_size, uint32_t width, uint32_t height,
                 int bits_per_pixel, uint16_t compression, std::string* error) {
  const uint64_t rows_per_strip = page.Get(kTagRowsPerStrip, 0xFFFFFFFF);
  const Field* offsets = page.Find(kTagStripOffsets);
  const Field* counts = page.Find(kTagStripByteCounts);
  if (rows_per_strip == 0) {
    *error = "bad TIFF data: zero rows per strip";
    return false;
  }
  const uint64_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  if (offsets == nullptr || offsets->count < strips || TypeSize(offsets->type) > 4) {
    *error = "bad TIFF data: the strips' offsets are missing";
    return false;
  }
  if (counts != nullptr && (counts->count < strips || TypeSize(counts->type) > 4)) {
    *error = "bad TIFF data: the strips' sizes are missing";
    return false;
  }
  // Uncompressed strips need only their rows' bytes: a larger size given is taken for a
  // damaged field, as libtiff takes it on other systems.
  const uint64_t row_bytes = (static_cast<uint64_t>(width) * bits_per_pixel + 7) / 8;
  for (uint32_t i = 0; i < strips; ++i) {
    const uint64_t at = page.Value(*offsets, i);
    uint64_t bytes = counts != nullptr ? page.Value(*counts, i) : 1;
    if (compression == kTiffCompressionNone) {
      const uint64_t rows = i + 1 < strips ? rows_per_strip : height - i * rows_per_strip;
      if (counts == nullptr || bytes > rows * row_bytes) bytes = rows * row_bytes;
    }
    if (at > file_size || bytes > file_size - at) {
      *error = "bad TIFF data: strip " + std::to_string(i) + " ends past the end of the file";
      return false;
    }
  }
  return true;
}

}  // namespace z32

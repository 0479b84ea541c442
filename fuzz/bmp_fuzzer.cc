// Fuzz target for the z32resize tool's BMP reader: the input is the file. A file read is checked
// against its own bytes; a file refused must say why.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "bitmap.h"
#include "bmp_reader.h"
#include "bytes.h"
#include "fuzz_support.h"

namespace {

using z32fuzz::Check;

// The reader takes a path, so each input goes through one file of this process's own
// (z32bmp-<pid>-input.bmp), removed after each input and when a check fails; files of runs that
// ended otherwise are swept first.
constexpr char kScratchPrefix[] = "z32bmp-";

void RemoveScratch();

const std::string& ScratchPath() {
  static const std::string path = [] {
    z32fuzz::SweepScratch(kScratchPrefix);
    z32fuzz::AtFailure(RemoveScratch);
    return z32fuzz::ScratchPath(kScratchPrefix, "input.bmp").string();
  }();
  return path;
}

void RemoveScratch() {
  remove(ScratchPath().c_str());
}

bool WriteScratch(const uint8_t* data, size_t size) {
  FILE* file = fopen(ScratchPath().c_str(), "wb");
  if (!file) return false;
  // An empty input skips fwrite and still leaves an empty file for the reader to refuse.
  bool ok = (size == 0 || fwrite(data, 1, size, file) == size);
  // fclose comes first in the test so that the file is closed even after a short write. Its result
  // counts because buffered bytes may fail to reach the disk only then.
  return fclose(file) == 0 && ok;
}

// Any depth other than 1 or 4 falls through to kIndex8, so call it only with a depth already
// checked to be 1, 4 or 8.
z32::PixelFormat IndexedFormat(int bits) {
  return bits == 1   ? z32::PixelFormat::kMono
         : bits == 4 ? z32::PixelFormat::kIndex4
                     : z32::PixelFormat::kIndex8;
}

// Needs an input of at least 14 bytes, since the pixel offset is loaded from bytes 10 to 13
// without a size check here; the caller checks the size first.
void CheckBitmap(const z32::Bitmap& b, const uint8_t* data, size_t size) {
  Check(b.width >= 1 && b.width <= z32::kMaxSide && b.height >= 1 && b.height <= z32::kMaxSide,
        "a bitmap read has sides of 1 to the largest side");
  Check(b.bits == 1 || b.bits == 4 || b.bits == 8 || b.bits == 16 || b.bits == 24 || b.bits == 32,
        "a bitmap read has a supported depth");
  // For example, 5 pixels of 24 bits take 15 bytes, so the stride is 16.
  Check(b.stride == z32::RowStride(static_cast<uint64_t>(b.width), b.bits),
        "rows are padded to four bytes");
  Check(b.rows.size() == b.stride * static_cast<size_t>(b.height), "every row is read");
  Check(b.palette.size() % 4 == 0 && b.colours() <= 256, "the palette is whole entries");
  Check(b.compression == z32::kBiRgb || b.compression == z32::kBiBitfields,
        "only plain and bit-field pixels are read");
  if (b.bits <= 8) {
    Check(b.format == IndexedFormat(b.bits), "an indexed depth reads as its format");
    Check(b.colours() <= (size_t{1} << b.bits), "an indexed palette fits its depth");
  }

  // The rows are the file's bytes at its pixel offset.
  uint32_t offset = z32::LoadU32(data + 10);
  // The offset is compared first, so that size - offset cannot wrap around.
  Check(offset <= size && b.rows.size() <= size - offset, "the rows lie inside the file");
  Check(b.rows.empty() || memcmp(b.rows.data(), data + offset, b.rows.size()) == 0,
        "the rows are the file's pixel bytes");

  // Palette entries follow the headers (and, after a 40-byte header, the three masks); core
  // files keep three bytes per entry.
  size_t position = 14 + b.header_size;
  // With a 40-byte header the palette then starts at 14 + 40 + 12 = 66 instead of 54.
  if (b.compression == z32::kBiBitfields && b.header_size == 40) position += 12;
  size_t entry = b.header_size == 12 ? 3 : 4;
  for (size_t i = 0; i < b.colours(); ++i) {
    const uint8_t* in = data + position + i * entry;
    // The bound is tested before memcmp, so a palette running past the input fails the check
    // instead of being read.
    Check(position + (i + 1) * entry <= size && memcmp(&b.palette[i * 4], in, 3) == 0 &&
              b.palette[i * 4 + 3] == 0,
          "each palette entry is the file's blue, green, red and a 0");
  }

  // Indexed pixels all lie inside the palette.
  for (int32_t y = 0; y < b.height && b.bits <= 8; ++y) {
    const uint8_t* row = b.rows.data() + static_cast<size_t>(y) * b.stride;
    for (int32_t x = 0; x < b.width; ++x) {
      // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is bit 5 of byte 1; at 4
      // bits, x = 3 is the low half of byte 1.
      unsigned index = b.bits == 1   ? row[x / 8] >> (7 - x % 8) & 1
                       : b.bits == 4 ? row[x / 2] >> (x % 2 ? 0 : 4) & 0xF
                                     : row[x];
      Check(index < b.colours(), "every index of a bitmap read lies inside its palette");
    }
  }
  z32fuzz::Consume(b.rows.data(), b.rows.size());
  z32fuzz::Consume(b.palette.data(), b.palette.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteScratch(data, size)) z32fuzz::Fail("cannot write the scratch file");
  z32fuzz::DieHereWhenAsked();
  z32::Bitmap bitmap;
  std::string error;
  bool ok;
  {
    z32::InputFile input;
    ok = input.Open(ScratchPath(), &error) &&
         z32::ReadBmp(&input, z32::kDefaultMaxInputBytes, &bitmap, &error);
  }
  // --info's reading takes RLE files too and walks their runs.
  {
    z32::InputFile input;
    z32::Bitmap inspected;
    std::string inspect_error;
    bool scalable = false;
    const bool described =
        input.Open(ScratchPath(), &inspect_error) &&
        z32::InspectBmp(&input, z32::kDefaultMaxInputBytes, &inspected, &scalable, &inspect_error);
    Check(!ok || (described && scalable), "a file read is also described as scalable");
    Check(described || !inspect_error.empty(), "a file not described says why");
  }
  RemoveScratch();
  if (ok) {
    Check(size >= 54 || (size >= 26 && bitmap.header_size == 12), "a file read holds its headers");
    CheckBitmap(bitmap, data, size);
    std::string name = z32::CompressionName(bitmap.compression, bitmap.header_size);
    Check(!name.empty(), "every compression has a name");
  } else {
    Check(!error.empty(), "a refused file says why");
    z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
  }
  return 0;
}

// Fuzz target for the z32resize tool's PNG path: the input's first 8 bytes choose how to scale,
// the rest are the chunks of a PNG file after its signature. A file read is scaled, written as
// a PNG and as a BMP, and each is read back and compared; a file refused must say why.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "bytes.h"
#include "png_io.h"
#include "scale.h"
#include "tool_fuzz_support.h"
#include "z32misc.h"

namespace {

using z32fuzz::Check;

// Pictures whose pixels take more than this are refused, which keeps each input short and
// takes the tool's refusal path.
constexpr uint64_t kMaxPixelBytes = 1 << 20;

// Rewrites every whole chunk's CRC, so that mutations reach the chunk handlers rather than
// stopping at a checksum.
void FixCrcs(std::vector<uint8_t>* file) {
  size_t at = 8;
  while (file->size() - at >= 12) {
    const uint8_t* p = file->data() + at;
    const uint32_t length = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (length > file->size() - at - 12) break;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, p + 4, 4 + length));
    uint8_t* out = file->data() + at + 8 + length;
    out[0] = static_cast<uint8_t>(crc >> 24);
    out[1] = static_cast<uint8_t>(crc >> 16);
    out[2] = static_cast<uint8_t>(crc >> 8);
    out[3] = static_cast<uint8_t>(crc);
    at += 12 + length;
  }
}

// An output side from one byte: 0 keeps the source's, else 1 to 80 pixels.
int32_t Side(uint8_t byte, int32_t source) {
  return byte == 0 ? source : 1 + (byte - 1) % 80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t choice[8] = {};
  memcpy(choice, data, size < 8 ? size : 8);
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  if (size > 8) file.insert(file.end(), data + 8, data + size);
  FixCrcs(&file);

  z32toolfuzz::BlockWatch watch;
  const std::string path = z32toolfuzz::ScratchPath("in.png");
  z32toolfuzz::WriteScratch(path, file.data(), file.size());
  z32::Bitmap source;
  std::string error;
  const bool ok = z32toolfuzz::ReadFile(path, kMaxPixelBytes, &source, &error);
  {
    // --info's reading describes every file the reader takes.
    z32::InputFile input;
    std::string text, info_error;
    const bool described = input.Open(path, &info_error) &&
                           z32::DescribePng(&input, kMaxPixelBytes, &text, &info_error);
    Check(!ok || described, "a PNG file read is also described");
    Check(described ? text.rfind("format: PNG\n", 0) == 0 : !info_error.empty(),
          "a PNG file is described, or it says why not");
  }
  remove(path.c_str());
  if (!ok) {
    Check(!error.empty(), "a refused PNG file says why");
    z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
    return 0;
  }

  z32toolfuzz::CheckShape(source);
  Check(source.origin == z32::Origin::kPng && source.top_down, "a PNG is read top row first");
  Check(static_cast<uint64_t>(source.stride) * source.height <= kMaxPixelBytes,
        "a PNG read keeps to the pixel limit");
  Check(source.x_density >= 0 && source.y_density >= 0, "a PNG's resolution is never negative");
  if (source.bits <= 8) {
    Check(source.colours() >= 1 && source.colours() <= (size_t{1} << source.bits),
          "an indexed PNG has a palette that fits its depth");
  }

  // The source itself goes out and back unscaled, then a scaled copy does.
  z32toolfuzz::CheckPngRoundTrip(source);
  z32toolfuzz::CheckBmpRoundTrip(source);
  const int method = choice[0] & 1 ? Z32_METHOD_NEAREST : Z32_METHOD_BILINEAR;
  const int32_t width = Side(choice[1], source.width);
  const int32_t height = Side(choice[2], source.height);
  z32::Bitmap scaled;
  Check(z32::ScaleBitmap(source, width, height, method, &scaled, &error), "a PNG read scales");
  z32toolfuzz::CheckShape(scaled);
  Check(scaled.width == width && scaled.height == height && scaled.format == source.format &&
            scaled.bits == source.bits && scaled.palette == source.palette &&
            scaled.x_density == source.x_density && scaled.y_density == source.y_density,
        "a scaled picture keeps its kind, palette and resolution");
  if (width == source.width && height == source.height) {
    z32toolfuzz::CheckSameColours(scaled, source, "scaling to the same size changes nothing");
  }
  z32toolfuzz::CheckPngRoundTrip(scaled);
  z32toolfuzz::CheckBmpRoundTrip(scaled);
  z32fuzz::Consume(scaled.rows.data(), scaled.rows.size());
  return 0;
}

// Fuzz target for the chunk walk the Windows PNG reader makes before the Windows Imaging
// Component sees a file (png_wic_parse.cc), built on every system. The input's first byte
// chooses how the file is taken, the rest is the whole file, signature first. The file goes
// through the walk as the reader takes it: the chunks up to the pixels, the picture begun from
// the header, then the rest up to the end chunk.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "png_common.h"
#include "png_wic_parse.h"
#include "tool_fuzz_support.h"

namespace {

using z32fuzz::Check;

// Bit 0 of the first byte: every whole chunk's CRC is rewritten, so that mutations reach the
// chunk handlers rather than stopping at a checksum. Bit 1: a 16-bit picture is taken as
// --info takes it, header only.
constexpr uint8_t kFixCrcs = 1;
constexpr uint8_t kHeaderOnlyFor16Bits = 2;

void FixCrcs(std::vector<uint8_t>* file) {
  size_t at = 8;
  while (file->size() >= at && file->size() - at >= 12) {
    const uint8_t* p = file->data() + at;
    const uint32_t length = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (length > file->size() - at - 12) break;
    const uint32_t crc = z32::PngCrc32(p + 4, 4 + static_cast<size_t>(length));
    uint8_t* out = file->data() + at + 8 + length;
    out[0] = static_cast<uint8_t>(crc >> 24);
    out[1] = static_cast<uint8_t>(crc >> 16);
    out[2] = static_cast<uint8_t>(crc >> 8);
    out[3] = static_cast<uint8_t>(crc);
    at += 12 + static_cast<size_t>(length);
  }
}

// A refusal is one line of text.
void CheckRefusal(const std::string& error, const char* what) {
  Check(!error.empty() && error.find('\n') == std::string::npos, what);
  z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
}

bool ValidDepth(int colour_type, int depth) {
  switch (colour_type) {
    case z32::kPngGrey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case z32::kPngPalette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case z32::kPngRgb:
    case z32::kPngGreyAlpha:
    case z32::kPngRgba:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// What a walk that took the chunks up to the pixels holds.
void CheckHeader(const z32::PngHeader& h) {
  Check(h.width >= 1 && h.width <= 0x7FFFFFFF && h.height >= 1 && h.height <= 0x7FFFFFFF,
        "a PNG header taken has sides of 1 to 2^31 - 1");
  Check(ValidDepth(h.colour_type, h.bit_depth), "a PNG header taken has a valid kind and depth");
  Check(h.interlace == 0 || h.interlace == 1, "a PNG header taken has a known interlace method");
  if (h.colour_type == z32::kPngPalette) {
    Check(h.palette_count >= 1 && h.palette_count <= 1 << h.bit_depth,
          "a palette picture taken has 1 to 2^depth colours");
    Check(h.alpha_count >= 0 && h.alpha_count <= h.palette_count,
          "a palette's transparency has at most one entry per colour");
  } else {
    Check(h.palette_count == 0 && h.alpha_count == 0, "only a palette picture has a palette");
  }
  if (h.has_key) {
    Check(h.colour_type == z32::kPngGrey || h.colour_type == z32::kPngRgb,
          "only grey and RGB pictures have a colour key");
  }
  if (h.has_gamma) Check(h.gamma >= 16 && h.gamma <= 625000000, "a gamma taken is in range");
  Check(h.srgb_intent >= -1 && h.srgb_intent <= 3, "an sRGB intent taken is 0 to 3");
  if (h.has_chromaticities) {
    for (int i = 0; i < 8; i += 2) {
      const int32_t x = h.chromaticities[i], y = h.chromaticities[i + 1];
      Check(x >= 0 && y >= 0 && x + y <= 100000, "chromaticities taken lie in x + y <= 1");
    }
  }
  if (h.has_icc) {
    Check(!h.icc_name.empty() && h.icc_name.size() <= 79 &&
              h.icc_name.find('\0') == std::string::npos,
          "an ICC profile's name taken has 1 to 79 bytes and no terminator");
  } else {
    Check(h.icc_name.empty(), "no ICC profile name without a profile");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t choice = size > 0 ? data[0] : 0;
  std::vector<uint8_t> file;
  if (size > 1) file.assign(data + 1, data + size);
  if (choice & kFixCrcs) FixCrcs(&file);

  z32toolfuzz::BlockWatch watch;
  z32::PngHeader h;
  z32::ChunkWalker walker(file, &h);
  std::string error;
  if (!walker.ReadHeader(&error)) {
    CheckRefusal(error, "a PNG file refused before its pixels says why in one line");
    return 0;
  }
  CheckHeader(h);
  z32::Bitmap result;
  if (!z32::BeginPngBitmap(h, (choice & kHeaderOnlyFor16Bits) != 0, &result, &error)) {
    CheckRefusal(error, "a PNG header refused says why in one line");
    return 0;
  }
  if (h.bit_depth == 16) return 0;  // --info's reading stops here; the reader refuses it
  z32::SetPngPixelKind(h, &result);
  z32::CarryPngExtras(h, &result);
  Check(result.palette.size() % 4 == 0 && result.palette.size() <= 4 * 256,
        "a PNG picture's palette has at most 256 whole entries");
  if (!walker.ReadToEnd(&error)) {
    CheckRefusal(error, "a PNG file refused after its header says why in one line");
    return 0;
  }
  Check(error.empty(), "a PNG file walked to its end leaves no reason");
  z32fuzz::Consume(result.palette.data(), result.palette.size());
  return 0;
}

// Fuzz target for the marker walk the Windows JPEG reader makes before the Windows Imaging
// Component sees a file (jpeg_wic_parse.cc), built on every system. The input is the whole
// file.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "jpeg_common.h"
#include "jpeg_wic_parse.h"
#include "tool_fuzz_support.h"

namespace {

using z32fuzz::Check;

// The colour space a walk taken guesses for its frame's component count.
bool SpaceFits(z32::Space space, int components) {
  switch (components) {
    case 1:
      return space == z32::Space::kGrey;
    case 3:
      return space == z32::Space::kYCbCr || space == z32::Space::kRgb;
    case 4:
      return space == z32::Space::kCmyk || space == z32::Space::kYcck;
    default:
      return space == z32::Space::kUnknown;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  z32toolfuzz::BlockWatch watch;
  z32::JpegHeader h;
  std::string error;
  if (!z32::WalkMarkers(file, &h, &error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos,
          "a JPEG file refused says why in one line");
    z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
    return 0;
  }
  Check(h.width >= 1 && h.width <= 65535 && h.height >= 1 && h.height <= 65535,
        "a JPEG file taken has sides of 1 to 65,535");
  Check(h.components >= 1 && h.components <= 255, "a JPEG file taken has 1 to 255 components");
  Check(SpaceFits(h.space, h.components), "a JPEG file's colour space fits its components");
  Check(strlen(z32::SpaceName(h.space)) > 0, "every colour space has a name");
  if (!h.exif.empty()) {
    Check(h.exif.size() >= sizeof z32::kJpegExifName && h.exif.size() <= z32::kMaxJpegMarkerData &&
              memcmp(h.exif.data(), z32::kJpegExifName, sizeof z32::kJpegExifName) == 0,
          "EXIF data taken is one marker's, name first");
  }
  Check(h.icc.size() <= 255 * z32::kMaxIccChunk, "an ICC profile taken fits in 255 markers");
  z32fuzz::Consume(h.icc.data(), h.icc.size());
  z32fuzz::Consume(h.exif.data(), h.exif.size());
  return 0;
}

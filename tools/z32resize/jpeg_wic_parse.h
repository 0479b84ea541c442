// The marker walk the Windows JPEG reader makes over a whole file before the Windows Imaging
// Component sees it: the frame, the JFIF, EXIF, ICC and Adobe markers, and the scans up to the
// end of the picture. It needs no Windows headers, so that it is fuzzed on every system.
#ifndef Z32RESIZE_JPEG_WIC_PARSE_H_
#define Z32RESIZE_JPEG_WIC_PARSE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_common.h"

namespace z32 {

const uint8_t kIccName[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
const uint8_t kJfifName[5] = {'J', 'F', 'I', 'F', 0};
// An ICC profile marker holds the name, its sequence number and count, then the profile.
constexpr size_t kIccHeader = sizeof kIccName + 2;
constexpr size_t kMaxIccChunk = kMaxJpegMarkerData - kIccHeader;

// The colour spaces a frame's components are taken to be in, as JPEG decoders guess them.
enum class Space { kUnknown, kGrey, kYCbCr, kRgb, kCmyk, kYcck };

const char* SpaceName(Space space);

// What the marker segments of a file say.
struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  uint8_t component_ids[4] = {};
  bool progressive = false;
  bool has_jfif = false;
  uint8_t density_unit = 0;
  uint16_t x_density = 0;
  uint16_t y_density = 0;
  bool has_adobe = false;
  uint8_t adobe_transform = 0;
  std::vector<uint8_t> exif;
  std::vector<uint8_t> icc;
  Space space = Space::kUnknown;
};

// Walks the marker segments of a whole file up to its first scan, keeping what the tool
// carries, then on through the scans to the end-of-picture marker, so that a file cut short is
// refused as such.
bool WalkMarkers(const std::vector<uint8_t>& file, JpegHeader* h, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_JPEG_WIC_PARSE_H_

// Fuzz target for the z32resize tool's TIFF reader: the input's first 8 bytes choose how to
// scale, the rest are a TIFF file. A file read is described, scaled, and written as a BMP,
// TIFF and JPEG file (and PNG when built), each read back and checked; a file refused must say
// why.
#include <stddef.h>
#include <stdint.h>

#include "tiff_io.h"
#include "tool_fuzz_support.h"

namespace {

// Pictures whose pixels take more than this are refused, which keeps each input short and
// takes the tool's refusal path.
constexpr uint64_t kMaxPixelBytes = 1 << 20;

constexpr z32toolfuzz::FormatReader kReader = {"in.tif", "TIFF", z32::Origin::kTiff, z32::ReadTiff,
                                               z32::DescribeTiff};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return z32toolfuzz::FuzzFormatInput(kReader, data, size, kMaxPixelBytes);
}

// Fuzz target for the z32resize tool's JPEG reader: the input's first 8 bytes choose how to
// scale, the rest are a JPEG file. A file read is described, scaled, and written as a BMP,
// TIFF and JPEG file (and PNG when built), each read back and checked; a file refused must say
// why.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bitmap.h"
#include "jpeg_io.h"
#include "tool_fuzz_support.h"

namespace {

using z32fuzz::Check;

// Pictures whose pixels take more than this are refused, which keeps each input short and
// takes the tool's refusal path.
constexpr uint64_t kMaxPixelBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t choice[8] = {};
  memcpy(choice, data, size < 8 ? size : 8);
  const uint8_t* file = size > 8 ? data + 8 : data;
  const size_t file_size = size > 8 ? size - 8 : 0;

  z32toolfuzz::BlockWatch watch;
  const std::string path = z32toolfuzz::ScratchPath("in.jpg");
  z32toolfuzz::WriteScratch(path, file, file_size);
  z32::Bitmap source;
  std::string error;
  bool ok = false;
  {
    z32::InputFile input;
    if (!input.Open(path, &error)) z32fuzz::Fail("a scratch file does not open");
    ok = z32::ReadJpeg(&input, kMaxPixelBytes, &source, &error);
  }
  {
    // --info's reading describes every file the reader takes.
    z32::InputFile input;
    std::string text, info_error;
    const bool described = input.Open(path, &info_error) &&
                           z32::DescribeJpeg(&input, kMaxPixelBytes, &text, &info_error);
    Check(described == ok, "a JPEG file is described exactly when it is read");
    Check(described ? text.rfind("format: JPEG\n", 0) == 0 : !info_error.empty(),
          "a JPEG file is described, or it says why not");
  }
  remove(path.c_str());
  if (!ok) {
    Check(!error.empty() && error.find('\n') == std::string::npos,
          "a refused JPEG file says why in one line");
    z32fuzz::Consume(reinterpret_cast<const uint8_t*>(error.data()), error.size());
    return 0;
  }
  Check(source.origin == z32::Origin::kJpeg, "a JPEG file is read as one");
  z32toolfuzz::CheckPictureRead(source, choice, kMaxPixelBytes);
  return 0;
}

// The --info lines of a BMP file.
#include "bmp_info.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "bitmap.h"
#include "bmp_reader.h"
#include "scale.h"

namespace z32 {
namespace {

// Appends one printf-formatted line to text.
void AddLine(std::string* text, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // vsnprintf returns the length the whole text would have had, negative on failure, so a
  // 300-character line is appended as the 255 characters that fit, without its final newline.
  if (length > 0) text->append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
}

}  // namespace

// The file is checked through to its pixel data before the first line is added, so on failure text
// keeps what it held.
bool DescribeBmp(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                 std::string* error) {
  Bitmap bitmap;
  bool scalable = false;
  if (!InspectBmp(input, max_pixel_bytes, &bitmap, &scalable, error)) return false;
  AddLine(text, "format: BMP\n");
  AddLine(text, "width: %" PRId32 "\n", bitmap.width);
  // The reader has already turned a negative height positive; its sign survives only as top_down,
  // told below.
  AddLine(text, "height: %" PRId32 "\n", bitmap.height);
  AddLine(text, "bits per pixel: %d\n", bitmap.bits);
  AddLine(text, "compression: %s%s\n",
          CompressionName(bitmap.compression, bitmap.header_size).c_str(),
          scalable ? "" : ", not scalable");
  AddLine(text, "orientation: %s\n", bitmap.top_down ? "top-down" : "bottom-up");
  // An 8-bit file whose colour count field is 0 shows 256 here, a 24-bit one 0.
  AddLine(text, "palette: %s colours\n", std::to_string(bitmap.colours()).c_str());
  AddLine(text, "header: %" PRIu32 " bytes\n", bitmap.header_size);
  if (bitmap.compression == kBiBitfields) {
    AddLine(text,
            "masks: red 0x%08" PRIX32 ", green 0x%08" PRIX32 ", blue 0x%08" PRIX32
            ", alpha 0x%08" PRIX32 "\n",
            bitmap.masks[kRed], bitmap.masks[kGreen], bitmap.masks[kBlue], bitmap.masks[kAlpha]);
  }
  // An RLE picture was only walked through and has no rows, so no code is asked for.
  if (scalable) {
    const int code = ResampleCode(bitmap);
    AddLine(text, "code: %d (%s)\n", code, CodeDescription(code));
  } else {
    AddLine(text, "code: none\n");
  }
  return true;
}

}  // namespace z32

// Scaling a Bitmap with the library's Resample, through the library's unpadded pixel rows.
#ifndef Z32RESIZE_SCALE_H_
#define Z32RESIZE_SCALE_H_

#include <string>

#include "bitmap.h"
#include "options.h"

namespace z32 {

// True when every palette entry is grey and the levels climb or fall evenly from the first
// entry to the last (within rounding), so that interpolating indices interpolates levels.
bool IsGreyRamp(const Bitmap& bitmap);

// The bit-depth code Resample is given for bitmap's pixels.
int ResampleCode(const Bitmap& bitmap);

// What a code does with the pixels, for --info.
const char* CodeDescription(int code);

// Scales source to width x height by method (Z32_METHOD_*), into *scaled: same format,
// palette, masks, density and orientation, rows in the same order. Rows go to Resample in file
// order, so a bottom-up picture is scaled bottom row first. On failure returns false with a
// one-line reason in *error.
bool ScaleBitmap(const Bitmap& source, int32_t width, int32_t height, int method, Bitmap* scaled,
                 std::string* error);

// The output size the options ask for from source's size, into *width and *height (each at
// least 1). false when a side exceeds kMaxSide or the BMP file of that size would exceed
// kMaxOutputBytes; the sizes are set even then, for the message.
bool OutputSize(const Options& options, const Bitmap& source, int64_t* width, int64_t* height);

}  // namespace z32

#endif  // Z32RESIZE_SCALE_H_

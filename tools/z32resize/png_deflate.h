// The PNG writer's pixel stream: rows filtered and deflated in bands on several threads, joined
// into one zlib stream whose bytes do not depend on the number of threads.
#ifndef Z32RESIZE_PNG_DEFLATE_H_
#define Z32RESIZE_PNG_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "write_settings.h"

namespace z32 {

// The scanlines of a picture as the PNG file holds them, before filtering.
struct PngScanlines {
  int32_t height = 0;        // rows, at least 1
  size_t line_bytes = 0;     // bytes of one scanline without its filter byte, at least 1
  size_t pixel_bytes = 1;    // distance of the Sub, Average and Paeth filters: bytes per pixel,
                             // 1 below 8 bits per pixel
  int channels = 1;          // samples per pixel: 1 grey or palette, 2 grey with alpha, 3 RGB,
                             // 4 RGBA
  bool adaptive = false;     // true: each row takes the filter of least sum of absolute bytes;
                             // false: every row unfiltered (palettes and depths below 8 bits)
  size_t scratch_bytes = 0;  // of the scratch buffer handed to get
  const void* context = nullptr;
  // Writes scanline y (0 the top row) into line, with scratch to work in. Called from several
  // threads at once, each with buffers of its own.
  void (*get)(const void* context, int32_t y, uint8_t* line, uint8_t* scratch) = nullptr;
};

// Receives the zlib stream in order, piece by piece; false stops the stream with the message
// the sink left.
struct PngStreamSink {
  void* context = nullptr;
  bool (*put)(void* context, const uint8_t* bytes, size_t count) = nullptr;
};

// Filters and deflates the scanlines at zlib level (0 to 9, zlib's default strategy) or, with
// kPngAutomaticLevel, by a method chosen for each band from its filtered bytes, on up to
// threads threads (0 counts as 1) and hands the zlib stream to sink: its header, one raw deflate
// piece per band of rows (each piece primed with the last 32 KiB of the filtered bytes before its
// band and ended on a byte boundary, the last one final) and the Adler-32 of all filtered bytes.
// The same input gives the same bytes at every thread count. false with a one-line reason in *error
// when memory runs out, zlib fails or the sink refuses a piece (then *error is the sink's message).
bool DeflateScanlines(const PngScanlines& scanlines, int level, unsigned threads,
                      const PngStreamSink& sink, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_PNG_DEFLATE_H_

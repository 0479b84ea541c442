// Buffers, test pictures and output comparisons shared by the benchmark programs; free of
// any benchmark library, so that the plain timer builds for Windows too.
#ifndef Z32_BENCH_BENCH_SUPPORT_H_
#define Z32_BENCH_BENCH_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

// Row and picture sizes are those the tests use; the path is relative to this file, so that the
// benchmarks need no include folder of the tests.
#include "../tests/support/image_size.h"

namespace z32bench {

// A zero-filled block aligned to a cache line, so that no peer loses its aligned paths.
class Buffer {
 public:
  explicit Buffer(size_t bytes);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

// Pixel layouts are named by Resample's bit-depth codes (1, 8, 9, 16 for 5-5-5, 24, 32); 5-6-5,
// which only the conversions know, gets a code of its own here.
inline constexpr int kLayout565 = 565;

// Bytes per pixel of a layout code; 0 for packed 1-bit rows, which RowBytes handles.
size_t BytesPerPixel(int code);

// Bytes of one row of width pixels of a Resample code: packed 1-bit rows take (width + 7) / 8.
using z32test::RowBytes;

// Fills a width x height picture of the code's pixels with smooth gradients, different in each
// channel, plus a little seeded noise: smooth enough that scalers with different sampling
// positions agree closely, varied enough that a swapped channel or a wrong size shows. 5-5-5
// pixels keep bit 15 clear; the fourth byte of 32-bit pixels is 0xFF. A 1-bit picture is the
// first channel's wave cut at its middle: large blobs, as on a scanned page.
void FillPicture(int code, int width, int height, uint8_t* pixels);

// Fills a run of count 24-bit pixels (or 16-bit words when bytes_per_pixel is 2) with seeded
// random bytes.
void FillRandom(uint8_t* bytes, size_t count, uint32_t seed);

// Colour channels of one pixel widened to 8 bits (16-bit fields moved to the top of their byte);
// the fourth byte of 32-bit pixels is no colour and is left out.
int ColourChannels(int code, const uint8_t* pixel, int* channels);

// Mean and largest absolute difference over the colour channels of count pixels. Packed 1-bit
// pixels count 255 for each pixel that differs, so that the mean is comparable.
struct Difference {
  double mean;
  int max;
};
Difference Compare(int code, const uint8_t* a, const uint8_t* b, size_t count);

// FNV-1a of a block, exact in a double counter: runs of our rows under different instruction
// sets must give the same value.
uint32_t Fingerprint(const uint8_t* bytes, size_t count);

// True when the upper halves of vector registers 0 to 15 are in use on this thread, as a call
// leaves them that returns without clearing them: legacy SSE code run on the thread afterwards
// (another library's, timed next) then runs up to three times slower. False where the processor
// cannot tell, and in unoptimized builds.
bool UpperVectorHalvesInUse();

// The buffers every contender of one case works on: its source, the destination each one
// overwrites, a block for the copy floors, and our result. One case's workspace lives at a time
// (rows of a case run one after another), so big cases do not pile up.
struct Workspace {
  Workspace(size_t src_bytes, size_t dst_bytes);
  Buffer src;
  Buffer dst;
  Buffer scratch;  // as large as the larger of the two, random bytes
  std::vector<uint8_t> ours;
  bool ok = false;
};

// The workspace named key, made by fill (which sets src and ours and returns whether our call
// succeeded) when the last one asked for had another key.
Workspace& SharedWorkspace(const std::string& key, size_t src_bytes, size_t dst_bytes,
                           const std::function<bool(Workspace&)>& fill);

// True when the workspace's destination holds our result (trivially for jobs that write none).
bool HoldsOurs(const Workspace& ws);

// "640x480-1024x768"
std::string SizeName(int src_width, int src_height, int dst_width, int dst_height);

}  // namespace z32bench

#endif  // Z32_BENCH_BENCH_SUPPORT_H_

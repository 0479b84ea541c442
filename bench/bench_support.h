// Buffers, test pictures and output comparisons shared by the benchmark programs.
#ifndef Z32_BENCH_BENCH_SUPPORT_H_
#define Z32_BENCH_BENCH_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <benchmark/benchmark.h>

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

// Pixel layouts are named by Resample's bit-depth codes (8, 9, 16 for 5-5-5, 24, 32); 5-6-5,
// which only the conversions know, gets a code of its own here.
inline constexpr int kLayout565 = 565;

// Bytes per pixel of a layout code.
size_t BytesPerPixel(int code);

// Fills a width x height picture of the code's pixels with smooth gradients, different in each
// channel, plus a little seeded noise: smooth enough that scalers with different sampling
// positions agree closely, varied enough that a swapped channel or a wrong size shows. 5-5-5
// pixels keep bit 15 clear; the fourth byte of 32-bit pixels is 0xFF.
void FillPicture(int code, int width, int height, uint8_t* pixels);

// Fills a run of count 24-bit pixels (or 16-bit words when bytes_per_pixel is 2) with seeded
// random bytes.
void FillRandom(uint8_t* bytes, size_t count, uint32_t seed);

// Colour channels of one pixel widened to 8 bits (16-bit fields moved to the top of their byte);
// the fourth byte of 32-bit pixels is no colour and is left out.
int ColourChannels(int code, const uint8_t* pixel, int* channels);

// Mean and largest absolute difference over the colour channels of count pixels.
struct Difference {
  double mean;
  int max;
};
Difference Compare(int code, const uint8_t* a, const uint8_t* b, size_t count);

// "640x480-1024x768"
std::string SizeName(int src_width, int src_height, int dst_width, int dst_height);

// Every row's settings: times in microseconds, and the fastest repetition beside the usual
// statistics, which is the figure least disturbed by other work on the machine.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b);

}  // namespace z32bench

#endif  // Z32_BENCH_BENCH_SUPPORT_H_

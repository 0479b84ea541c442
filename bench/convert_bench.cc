// The 24-bit / 16-bit conversions over the exported API, beside plain loops and the copy floor.
#include <stddef.h>
#include <stdint.h>

#include "bench_support.h"
#include "convert_cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

// Plain loops as a caller would write them, one pixel at a time.
bool Loop888To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 2) {
    const unsigned w = (src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3;
    dst[0] = static_cast<uint8_t>(w);
    dst[1] = static_cast<uint8_t>(w >> 8);
  }
  return true;
}

bool Loop555To888(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 3) {
    const unsigned w = src[0] | src[1] << 8;
    dst[0] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3 | 7);
    dst[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3 | 7);
    dst[2] = static_cast<uint8_t>((w & 0x1F) << 3 | 7);
  }
  return true;
}

bool Loop888To565(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 3, dst += 2) {
    const unsigned w = (src[0] >> 3) << 11 | (src[1] >> 2) << 5 | src[2] >> 3;
    dst[0] = static_cast<uint8_t>(w);
    dst[1] = static_cast<uint8_t>(w >> 8);
  }
  return true;
}

bool Loop565To888(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 3) {
    const unsigned w = src[0] | src[1] << 8;
    dst[0] = static_cast<uint8_t>((w >> 11) << 3 | 7);
    dst[1] = static_cast<uint8_t>(((w >> 5) & 0x3F) << 2 | 3);
    dst[2] = static_cast<uint8_t>((w & 0x1F) << 3 | 7);
  }
  return true;
}

bool Loop565To555(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i, src += 2, dst += 2) {
    const unsigned w = src[0] | src[1] << 8;
    const unsigned v = (w & 0xFFC0) >> 1 | (w & 0x1F);
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
  }
  return true;
}

using ExportFn = int (*)(void*, const void*, uint32_t);
using LoopFn = bool (*)(uint8_t*, const uint8_t*, size_t);

}  // namespace

const std::vector<ConvertCase>& ConvertCases() {
  static const std::vector<ConvertCase> cases = [] {
    struct Conversion {
      const char* name;
      int src_layout;
      int dst_layout;
      ExportFn ours;
      LoopFn loop;
    };
    const Conversion conversions[] = {
        {"888to555", Z32_DEPTH_RGB24, Z32_DEPTH_555, zkMiscMem888To555, Loop888To555},
        {"555to888", Z32_DEPTH_555, Z32_DEPTH_RGB24, zkMiscMem555To888, Loop555To888},
        {"888to565", Z32_DEPTH_RGB24, kLayout565, zkMiscMem888To565, Loop888To565},
        {"565to888", kLayout565, Z32_DEPTH_RGB24, zkMiscMem565To888, Loop565To888},
        {"565to555", kLayout565, Z32_DEPTH_555, zkMiscMem565To555, Loop565To555},
    };
    // One run that stays in the first-level cache, and a whole full-HD picture row by row.
    struct Size {
      int width;
      int rows;
    };
    const Size sizes[] = {{1920, 1}, {1920, 1080}};
    std::vector<ConvertCase> all;
    for (const Conversion& conv : conversions) {
      for (const Size& size : sizes) {
        const size_t n = static_cast<size_t>(size.width);
        RowJob job;
        job.name = std::string("convert/") + conv.name + "/" + std::to_string(size.width) + "x" +
                   std::to_string(size.rows);
        job.src_row_bytes = n * BytesPerPixel(conv.src_layout);
        job.dst_row_bytes = n * BytesPerPixel(conv.dst_layout);
        job.rows = size.rows;
        job.pixels_per_row = n;
        const ExportFn ours = conv.ours;
        const LoopFn loop = conv.loop;
        job.ours = [ours, n](uint8_t* d, const uint8_t* s) {
          return ours(d, s, static_cast<uint32_t>(n)) == 1;
        };
        job.loop = [loop, n](uint8_t* d, const uint8_t* s) { return loop(d, s, n); };
        all.push_back(ConvertCase{job, conv.src_layout, conv.dst_layout, size.width});
      }
    }
    return all;
  }();
  return cases;
}

namespace {

const bool registered = [] {
  for (const ConvertCase& c : ConvertCases()) RegisterRowJob(c.job);
  return true;
}();

}  // namespace
}  // namespace z32bench

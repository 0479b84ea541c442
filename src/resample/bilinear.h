// Bilinear scaling: the per-call preparation and the row loop of method 2.
#ifndef Z32_RESAMPLE_BILINEAR_H_
#define Z32_RESAMPLE_BILINEAR_H_

#include <stddef.h>
#include <stdint.h>

#include "frame/global_block.h"
#include "resample/coord_map.h"

namespace z32 {

// The source image of a scaling call; rows follow one another with no padding.
struct SourceImage {
  const uint8_t* pixels;
  int width;         // 1 to 65,536
  int height;        // 1 to 65,536
  size_t bpp;        // bytes per pixel, at least 1
  size_t row_bytes;  // width * bpp
};

// Holds the coefficient cache of one call: three planes (horizontal, vertical and cross terms)
// of source width x bytes per pixel signed bytes, and 4 bytes more, in a fixed block that is
// not zero-filled. The rows compute every term from the source pixels themselves, so nothing
// reads the planes; the block is still taken so that a call needs the same memory, and fails
// the same way, whichever rows run.
class BilinearCache {
 public:
  // Allocates the cache for src. Returns false, after the step-18 report to the common library,
  // when the block cannot be had or its size cannot be represented.
  bool Allocate(const SourceImage& src);

 private:
  GlobalBlock block_;
};

// Writes destination rows 0 to dst_height - 1, each dst_width pixels at dst + y * dst_row_bytes.
void BilinearScale(const SourceImage& src, const CoordinateMap& map, int dst_width, int dst_height,
                   uint8_t* dst, size_t dst_row_bytes);

}  // namespace z32

#endif  // Z32_RESAMPLE_BILINEAR_H_

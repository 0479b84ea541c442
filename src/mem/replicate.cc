// Pixel replication and decimation by whole factors.
#include <stddef.h>
#include <stdint.h>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "mem/replicate_rows.h"
#include "z32misc.h"

namespace z32 {
namespace {

// The two functions read the pixel-size code differently: for decimation codes 2 and 4 mean
// four and two bytes.
size_t EnlargePixelSize(int code) {
  return code == 1 ? 1 : code == 3 ? 3 : code == 4 ? 4 : 2;
}
size_t ReducePixelSize(int code) {
  return code == 1 ? 1 : code == 3 ? 3 : code == 2 ? 4 : 2;
}

}  // namespace
}  // namespace z32

extern "C" void Z32_API zkMiscMemEnlarge(void* dst, const void* src, uint32_t count,
                                         uint32_t factor, int code, int reverse) {
  size_t size = z32::EnlargePixelSize(code);
  // A factor of 0 would write nothing of what was asked; a destination that cannot be addressed
  // cannot exist. Both are rejected like a null pointer.
  size_t pixels, bytes;
  if (!dst || !src || count == 0 || factor == 0 || !z32::MulSize(count, factor, &pixels) ||
      !z32::MulSize(pixels, size, &bytes)) {
    z32::Raise(z32::kMemEnlargeBadArgument);
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  bool flip = code == 3 && reverse != 0;
  z32::EnlargeRowFor(z32::ActiveReplicateRows(), size, flip)(in, out, count, factor);
}

extern "C" void Z32_API zkMiscMemReduce(void* dst, const void* src, uint32_t count, uint32_t step,
                                        int code, int reverse) {
  size_t size = z32::ReducePixelSize(code);
  // A step of 0 would divide by zero. The source span up to the last kept pixel must fit the
  // address space (it always does on a 64-bit build).
  size_t kept = step ? count / step : 0;
  size_t span = kept ? (kept - 1) * static_cast<size_t>(step) + 1 : 0;
  size_t bytes;
  if (!dst || !src || count == 0 || step == 0 || !z32::MulSize(span, size, &bytes)) {
    z32::Raise(z32::kMemReduceBadArgument);
    return;
  }
  // With fewer source pixels than the step no pixel is kept and nothing is written.
  uint8_t* out = static_cast<uint8_t*>(dst);
  const uint8_t* in = static_cast<const uint8_t*>(src);
  bool flip = code == 3 && reverse != 0;
  z32::ReduceRowFor(z32::ActiveReplicateRows(), size, flip)(in, out, kept, step);
}

// Block memory operations: fill, exchange, invert, compare, copy.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Repeats the held element count times; the fixed size lets each copy be one store.
template <size_t kSize>
void FillElements(uint8_t* dst, const uint8_t* element, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += kSize) memcpy(dst, element, kSize);
}

}  // namespace
}  // namespace z32

extern "C" int Z32_API zkMiscMemFill(void* dst, const void* value, int elem_size, uint32_t count) {
  if (!dst || elem_size > 4 || count == 0) {
    z32::Raise(z32::kMemFillBadArgument);
    return 0;
  }
  // Element sizes of 0 and below ask for nothing to be written.
  if (elem_size <= 0) return 1;
  // A value must be there to be repeated, and count elements must fit the address space.
  size_t bytes;
  if (!value || !z32::MulSize(count, static_cast<size_t>(elem_size), &bytes)) {
    z32::Raise(z32::kMemFillBadArgument);
    return 0;
  }
  // The element is read once, before the first byte is written, so a value pointer inside the
  // destination still yields copies of the original element.
  uint8_t element[4];
  memcpy(element, value, static_cast<size_t>(elem_size));
  uint8_t* out = static_cast<uint8_t*>(dst);
  switch (elem_size) {
    case 1:
      memset(out, element[0], count);
      break;
    case 2:
      z32::FillElements<2>(out, element, count);
      break;
    case 3:
      z32::FillElements<3>(out, element, count);
      break;
    default:
      z32::FillElements<4>(out, element, count);
      break;
  }
  return 1;
}

extern "C" int Z32_API zkMiscMemExchange(void* a, void* b, uint32_t length) {
  if (!a || !b || length == 0) {
    z32::Raise(z32::kMemExchangeBadArgument);
    return 0;
  }
  uint8_t* x = static_cast<uint8_t*>(a);
  uint8_t* y = static_cast<uint8_t*>(b);
  for (size_t i = 0; i < length; ++i) {
    uint8_t held = x[i];
    x[i] = y[i];
    y[i] = held;
  }
  return 1;
}

extern "C" int Z32_API zkMiscMemByteInvert(void* dst, void* src, uint32_t length) {
  if (!src || length == 0) {
    z32::Raise(z32::kMemByteInvertBadArgument);
    return 0;
  }
  // Without a destination the source is inverted in place.
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst ? dst : src);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~in[i]);
  return 1;
}

extern "C" uint32_t Z32_API zkMiscMemCmp(const void* a, const void* b, uint32_t length) {
  if (!a || !b || length == 0) {
    z32::Raise(z32::kMemCmpBadArgument);
    return 1;
  }
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return i + 1;
  }
  return 0;
}

extern "C" int Z32_API zkMiscMemCopy(void* dst, const void* src, uint32_t length) {
  if (!dst || !src || length == 0) {
    z32::Raise(z32::kMemCopyBadArgument);
    return 0;
  }
  // memmove gives a lowest-address-first copy's result whenever dst starts at or before src,
  // overlapping or not.
  memmove(dst, src, length);
  return 1;
}

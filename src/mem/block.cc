// Block memory operations: fill, exchange, invert, compare, copy.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "mem/block_rows.h"
#include "z32misc.h"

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
  const z32::BlockRows& rows = z32::ActiveBlockRows();
  const z32::FillRowFn fill[4] = {rows.fill_1, rows.fill_2, rows.fill_3, rows.fill_4};
  fill[elem_size - 1](static_cast<uint8_t*>(dst), element, count);
  return 1;
}

extern "C" int Z32_API zkMiscMemExchange(void* a, void* b, uint32_t length) {
  if (!a || !b || length == 0) {
    z32::Raise(z32::kMemExchangeBadArgument);
    return 0;
  }
  z32::ActiveBlockRows().exchange(static_cast<uint8_t*>(a), static_cast<uint8_t*>(b), length);
  return 1;
}

extern "C" int Z32_API zkMiscMemByteInvert(void* dst, void* src, uint32_t length) {
  if (!src || length == 0) {
    z32::Raise(z32::kMemByteInvertBadArgument);
    return 0;
  }
  // Without a destination the source is inverted in place.
  z32::ActiveBlockRows().invert(static_cast<const uint8_t*>(src),
                                static_cast<uint8_t*>(dst ? dst : src), length);
  return 1;
}

extern "C" uint32_t Z32_API zkMiscMemCmp(const void* a, const void* b, uint32_t length) {
  if (!a || !b || length == 0) {
    z32::Raise(z32::kMemCmpBadArgument);
    return 1;
  }
  const size_t equal = z32::ActiveBlockRows().compare(static_cast<const uint8_t*>(a),
                                                      static_cast<const uint8_t*>(b), length);
  // The first difference is counted from 1.
  return equal == length ? 0 : static_cast<uint32_t>(equal) + 1;
}

extern "C" int Z32_API zkMiscMemCopy(void* dst, const void* src, uint32_t length) {
  if (!dst || !src || length == 0) {
    z32::Raise(z32::kMemCopyBadArgument);
    return 0;
  }
  // Exact also when dst starts at or before src and overlaps it.
  z32::ActiveBlockRows().copy(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), length);
  return 1;
}

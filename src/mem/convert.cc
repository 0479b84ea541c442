// Conversions between 24-bit pixels and 16-bit 5-5-5 and 5-6-5 words.
#include <stddef.h>
#include <stdint.h>

#include "frame/global_block.h"
#include "frame/reports.h"
#include "mem/convert_rows.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Checks the arguments and runs one row. A run whose larger side (widest bytes per pixel) would
// exceed the address space, possible only on a 32-bit build, is rejected like a null pointer:
// no buffer can hold it and the row's offsets would wrap.
int Convert(void* dst, const void* src, uint32_t count, size_t widest, ConvertRow row,
            const Report& bad) {
  size_t bytes;
  if (!dst || !src || count == 0 || !MulSize(count, widest, &bytes)) {
    Raise(bad);
    return 0;
  }
  row(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), count);
  return 1;
}

}  // namespace
}  // namespace z32

using z32::ActiveConvertRows;
using z32::Convert;

extern "C" int Z32_API zkMiscMem888To555(void* dst, const void* src, uint32_t count) {
  return Convert(dst, src, count, 3, ActiveConvertRows().conv_888_to_555,
                 z32::kMem888To555BadArgument);
}

extern "C" int Z32_API zkMiscMem555To888(void* dst, const void* src, uint32_t count) {
  return Convert(dst, src, count, 3, ActiveConvertRows().conv_555_to_888,
                 z32::kMem555To888BadArgument);
}

extern "C" int Z32_API zkMiscMem888To565(void* dst, const void* src, uint32_t count) {
  return Convert(dst, src, count, 3, ActiveConvertRows().conv_888_to_565,
                 z32::kMem888To565BadArgument);
}

extern "C" int Z32_API zkMiscMem565To888(void* dst, const void* src, uint32_t count) {
  return Convert(dst, src, count, 3, ActiveConvertRows().conv_565_to_888,
                 z32::kMem565To888BadArgument);
}

extern "C" int Z32_API zkMiscMem565To555(void* dst, const void* src, uint32_t count) {
  return Convert(dst, src, count, 2, ActiveConvertRows().conv_565_to_555,
                 z32::kMem565To555BadArgument);
}

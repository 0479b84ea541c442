// The C reference rows of the block operations.
#include <string.h>

#include "mem/block_rows.h"

namespace z32 {
namespace {

// The fixed size lets each copy be one store.
template <size_t kSize>
void FillElements(uint8_t* dst, const uint8_t* element, size_t count) {
  for (size_t i = 0; i < count; ++i, dst += kSize) memcpy(dst, element, kSize);
}

}  // namespace

void Fill1Row_C(uint8_t* dst, const uint8_t* element, size_t count) {
  if (count) memset(dst, element[0], count);
}
void Fill2Row_C(uint8_t* dst, const uint8_t* element, size_t count) {
  FillElements<2>(dst, element, count);
}
void Fill3Row_C(uint8_t* dst, const uint8_t* element, size_t count) {
  FillElements<3>(dst, element, count);
}
void Fill4Row_C(uint8_t* dst, const uint8_t* element, size_t count) {
  FillElements<4>(dst, element, count);
}

// memmove gives a lowest-address-first copy's result whenever dst starts at or before src,
// overlapping or not.
void CopyRow_C(const uint8_t* src, uint8_t* dst, size_t length) {
  if (length) memmove(dst, src, length);
}

void InvertRow_C(const uint8_t* src, uint8_t* dst, size_t length) {
  for (size_t i = 0; i < length; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

void ExchangeRow_C(uint8_t* a, uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t held = a[i];
    a[i] = b[i];
    b[i] = held;
  }
}

size_t CompareRow_C(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t i = 0;
  while (i < length && a[i] == b[i]) ++i;
  return i;
}

}  // namespace z32

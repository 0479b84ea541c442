// Display names of image and compression types through the common library.
#include "frame/commlib.h"
#include "z32misc.h"

namespace z32 {
namespace {

struct ImageTypeName {
  uint32_t code;
  int string;
};

// Image type codes are single bits; 16 and 256 share a name.
constexpr ImageTypeName kImageTypeNames[] = {
    {1, 15113},  {2, 15110},   {4, 15107},   {8, 15106},    {16, 15109},   {32, 15112},
    {64, 15104}, {256, 15109}, {512, 15115}, {1024, 15114}, {2048, 15116},
};
constexpr int kImageTypeFallback = 15118;

constexpr uint32_t kCompressTypeCount = 12;  // codes 0 to 11
constexpr int kCompressTypeFirst = 15600;
constexpr int kCompressTypeFallback = 15620;

}  // namespace
}  // namespace z32

// An unlisted code still has its fallback name delivered, but answers 0.
extern "C" int Z32_API z32GetImageTypeString(uint32_t code, intptr_t value2, intptr_t value3) {
  for (const z32::ImageTypeName& name : z32::kImageTypeNames) {
    if (name.code == code) {
      c32GetString(name.string, value2, value3);
      return name.string;
    }
  }
  c32GetString(z32::kImageTypeFallback, value2, value3);
  return 0;
}

extern "C" int Z32_API z32GetCompressTypeString(uint32_t code, intptr_t value2, intptr_t value3) {
  if (code < z32::kCompressTypeCount) {
    const int string = z32::kCompressTypeFirst + static_cast<int>(code);
    c32GetString(string, value2, value3);
    return string;
  }
  c32GetString(z32::kCompressTypeFallback, value2, value3);
  return 0;
}

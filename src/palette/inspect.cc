// Palette entry count and duplication.
#include "frame/reports.h"
#include "palette/palette_block.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Asks the system to describe the palette: it writes the entry count as 16 bits into a 4-byte
// buffer. Only the low 16 bits are taken. False when the handle cannot be described.
bool PaletteCount(HPALETTE palette, int* count) {
  uint32_t buffer = 0;
  if (GetObjectA(palette, sizeof buffer, &buffer) == 0) return false;
  *count = static_cast<int>(buffer & 0xFFFF);
  return true;
}

}  // namespace
}  // namespace z32

extern "C" int Z32_API zkMiscPalSize(HPALETTE palette) {
  int count;
  if (!z32::PaletteCount(palette, &count)) {
    z32::Raise(z32::kPalSizeBadHandle);
    return -1;
  }
  return count;
}

extern "C" HPALETTE Z32_API zkMiscPalDuplicate(HPALETTE palette) {
  using namespace z32;
  int count;
  if (!PaletteCount(palette, &count)) {
    Raise(kPalDuplicateBadHandle);
    return nullptr;
  }
  PaletteBlock block;
  if (!block.Open(count)) {
    Raise(kPalDuplicateNoMemory);
    return nullptr;
  }
  // The entries come over as the system holds them, flag bytes included. A read that delivers
  // fewer entries than described would leave part of the block unwritten, so the handle is
  // rejected instead of copying undefined bytes.
  if (GetPaletteEntries(palette, 0, count, block.entries()) != static_cast<UINT>(count)) {
    Raise(kPalDuplicateBadHandle);
    return nullptr;
  }
  HPALETTE copy = block.CreatePaletteFromBlock();
  if (!copy) Raise(kPalDuplicateNoPalette);
  return copy;
}

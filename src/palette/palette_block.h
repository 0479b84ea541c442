// The palette block: a LOGPALETTE in a moveable global block, owned for one call.
#ifndef Z32_PALETTE_PALETTE_BLOCK_H_
#define Z32_PALETTE_PALETTE_BLOCK_H_

#include <stddef.h>

#include "frame/global_block.h"
#include "frame/win32.h"

namespace z32 {

inline constexpr WORD kPaletteVersion = 0x300;
// palNumEntries is 16 bits wide.
inline constexpr int kMaxPaletteEntries = 0xFFFF;

// A LOGPALETTE of count entries in 8 + 4 * count bytes: the four-byte header, the entries and
// room for one entry more. The block is locked while the owner holds it open and is unlocked
// and freed when the owner goes out of scope, whatever became of it.
class PaletteBlock {
 public:
  // Allocates and locks the block and writes its header; false when the heap refuses or the
  // fresh block cannot be locked, both of which leave nothing allocated. count is 0 to 65535.
  bool Open(int count) {
    block_ = GlobalBlock::Alloc(GMEM_MOVEABLE, sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * count);
    data_ = static_cast<LOGPALETTE*>(block_.Lock());
    if (!data_) {
      block_.Reset();
      return false;
    }
    data_->palVersion = kPaletteVersion;
    data_->palNumEntries = static_cast<WORD>(count);
    return true;
  }

  // The entries follow the header; the pointer is formed from the block's bytes because the
  // structure declares a single entry.
  PALETTEENTRY* entries() {
    return reinterpret_cast<PALETTEENTRY*>(reinterpret_cast<BYTE*>(data_) +
                                           offsetof(LOGPALETTE, palPalEntry));
  }

  HPALETTE CreatePaletteFromBlock() const { return CreatePalette(data_); }

 private:
  GlobalBlock block_;
  LOGPALETTE* data_ = nullptr;
};

}  // namespace z32

#endif  // Z32_PALETTE_PALETTE_BLOCK_H_

// GDI objects: logical palettes, each with its own copy of the entries.
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "faults.h"
#include "handle_table.h"
#include "z32win_testing.h"

namespace z32win {
namespace {

constexpr WORD kPaletteVersion = 0x300;

enum GdiType : uint32_t { kGdiNone = 0, kGdiPalette = 1 };

// The record and its entries are one malloc block, so a single free releases both.
struct Palette {
  WORD version;
  WORD count;
  PALETTEENTRY entries[1];  // count entries, allocated behind the record
};

struct GdiObject {
  GdiType type = kGdiNone;
  Palette* palette = nullptr;
};

// The table's mutex also guards the palettes its objects point to: readers hold it for as long as
// they use one.
constinit HandleTable<GdiObject, kKindGdi, 16384> gdi;

// The palette of a live palette handle; the caller holds the table lock.
Palette* FindPalette(HANDLE handle) {
  GdiObject* object = gdi.Find(HandleBits(handle));
  return object && object->type == kGdiPalette ? object->palette : nullptr;
}

}  // namespace

void SkipGdiSerials(uint32_t count) {
  std::lock_guard<std::mutex> lock(gdi.mutex());
  gdi.Skip(count);
}

}  // namespace z32win

using namespace z32win;

extern "C" {

// The fault check comes first, so calls rejected for bad arguments are counted too and can use up
// an armed failure.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  if (CountCallAndCheckFault(Z32WIN_FAULT_CREATE_PALETTE)) return nullptr;
  if (!plpal || plpal->palVersion != kPaletteVersion || plpal->palNumEntries == 0) return nullptr;
  WORD count = plpal->palNumEntries;
  // Sized from the offset of entries, not sizeof(Palette), which already includes one entry: 256
  // entries need 4 + 4 * 256 = 1028 bytes.
  size_t bytes = offsetof(Palette, entries) + sizeof(PALETTEENTRY) * count;
  Palette* palette = static_cast<Palette*>(malloc(bytes));
  if (!palette) return nullptr;
  palette->version = plpal->palVersion;
  palette->count = count;
  memcpy(palette->entries, plpal->palPalEntry, sizeof(PALETTEENTRY) * count);
  uint32_t handle;
  {
    std::lock_guard<std::mutex> lock(gdi.mutex());
    handle = gdi.Add(GdiObject{kGdiPalette, palette});
  }
  // Without a handle the table did not take the palette, so it is still owned here and would leak.
  if (handle == 0) free(palette);
  return MakeHandle<HPALETTE>(handle);
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                              LPPALETTEENTRY pPalEntries) {
  std::lock_guard<std::mutex> lock(gdi.mutex());
  Palette* palette = FindPalette(hpal);
  if (!palette) return 0;
  if (!pPalEntries) return palette->count;
  if (iStart >= palette->count) return 0;
  // The check above keeps this subtraction from wrapping. With 16 entries, a start of 10 and 20
  // requested, n is 6.
  UINT n = palette->count - iStart;
  if (cEntries < n) n = cEntries;
  memcpy(pPalEntries, palette->entries + iStart, sizeof(PALETTEENTRY) * n);
  return n;
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  std::lock_guard<std::mutex> lock(gdi.mutex());
  Palette* palette = FindPalette(h);
  if (!palette) return 0;
  // A palette is described by its entry count alone, a WORD.
  if (!pv) return sizeof(WORD);
  // The cast keeps the comparison signed; against an unsigned sizeof, a negative c would convert
  // to a huge value and pass.
  if (c < static_cast<int>(sizeof(WORD))) return 0;
  memcpy(pv, &palette->count, sizeof(WORD));
  return sizeof(WORD);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  Palette* palette;
  {
    std::lock_guard<std::mutex> lock(gdi.mutex());
    palette = FindPalette(ho);
    if (!palette) return FALSE;
    // Removal happens under the same lock as the lookup, so of two threads deleting one handle
    // only one reaches the free, and no reader can still find the palette by then.
    gdi.Remove(HandleBits(ho));
  }
  free(palette);
  return TRUE;
}

#if Z32WIN_TEST_CONTROLS
// The table's live count equals the palettes, as CreatePalette alone adds objects to it.
int Z32WinLivePalettes(void) {
  std::lock_guard<std::mutex> lock(gdi.mutex());
  return gdi.live();
}
#endif  // Z32WIN_TEST_CONTROLS

}  // extern "C"

/* The platform layer as the program reaches it, under its Win32 names in this file only. */
#include "platform_access.h"

#include <string.h>

#include "z32win.h"

int PlatformPaletteEntry(Z32_HPALETTE palette, int index, unsigned char out[4]) {
  PALETTEENTRY entry;
  /* Asks for a single entry, so any count but 1 is a failure, and out is then left as the caller
     filled it. */
  if (GetPaletteEntries(palette, (UINT)index, 1, &entry) != 1) return 0;
  out[0] = entry.peRed;
  out[1] = entry.peGreen;
  out[2] = entry.peBlue;
  out[3] = entry.peFlags;
  return 1;
}

int PlatformDeletePalette(Z32_HPALETTE palette) {
  return DeleteObject(palette) != FALSE;
}

Z32_HGLOBAL PlatformNewBlock(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  void* data = block ? GlobalLock(block) : NULL;
  if (!data) {
    /* The block exists but could not be locked, so it is released here; the caller gets only null. */
    if (block) GlobalFree(block);
    return NULL;
  }
  memcpy(data, bytes, size);
  GlobalUnlock(block);
  return block;
}

size_t PlatformBlockSize(Z32_HGLOBAL block) {
  return GlobalSize(block);
}

/* Reads size bytes without checking the block's length, so size must not exceed it. */
int PlatformBlockStartsWith(Z32_HGLOBAL block, const void* bytes, size_t size) {
  const void* data = GlobalLock(block);
  if (!data) return 0;
  int same = memcmp(data, bytes, size) == 0;
  GlobalUnlock(block);
  return same;
}

int PlatformFreeBlock(Z32_HGLOBAL block) {
  /* GlobalFree returns null on success and the handle on failure. */
  return GlobalFree(block) == NULL;
}

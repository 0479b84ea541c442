/* The platform layer's functions this program needs, behind names of its own: the program
 * defines some Win32 names itself, so only platform_access.c sees the platform's header. */
#ifndef Z32_TESTS_CONSUMER_PLATFORM_ACCESS_H_
#define Z32_TESTS_CONSUMER_PLATFORM_ACCESS_H_

#include <stddef.h>

#include "z32misc.h"

/* Entry index of palette as red, green, blue, flags; 0 when it cannot be read. */
int PlatformPaletteEntry(Z32_HPALETTE palette, int index, unsigned char out[4]);
int PlatformDeletePalette(Z32_HPALETTE palette);
/* A moveable block holding size bytes; null when it cannot be made. */
Z32_HGLOBAL PlatformNewBlock(const void* bytes, size_t size);
size_t PlatformBlockSize(Z32_HGLOBAL block);
int PlatformBlockStartsWith(Z32_HGLOBAL block, const void* bytes, size_t size);
int PlatformFreeBlock(Z32_HGLOBAL block);

#endif /* Z32_TESTS_CONSUMER_PLATFORM_ACCESS_H_ */

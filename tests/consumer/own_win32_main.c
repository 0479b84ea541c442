/* A program with its own GlobalAlloc, GlobalFree, CreatePalette and DeleteObject, as programs
 * ported over another Win32 compatibility layer have, still gets every allocating export's right
 * results: the library's calls stay inside its own platform layer. The program's functions fail
 * on purpose and count their calls, which must stay at 0. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "platform_access.h"
#include "z32misc.h"

/* The program's own Win32 functions: every one fails. */
static int own_calls;

void* GlobalAlloc(unsigned flags, size_t bytes) {
  (void)flags;
  (void)bytes;
  ++own_calls;
  return NULL;
}

void* GlobalFree(void* block) {
  ++own_calls;
  return block; /* a failed free answers the handle back */
}

void* CreatePalette(const void* logical_palette) {
  (void)logical_palette;
  ++own_calls;
  return NULL;
}

int DeleteObject(void* object) {
  (void)object;
  ++own_calls;
  return 0;
}

static int failures;

static void Expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Resample of every pixel code and method that takes working memory. A constant 1 x 1 source
 * scaled to 3 x 2 gives that pixel everywhere, by either method. */
struct ScaleCase {
  const char* name;
  int code;
  int method;
  int pixel_bytes;                 /* bytes per pixel; 0 for packed bits */
  const unsigned char pixel[5];    /* the source pixel (packed: its byte) */
  const unsigned char expected[5]; /* each output pixel (packed: each row's byte) */
};

static const struct ScaleCase kScaleCases[] = {
    {"mono nearest", Z32_DEPTH_MONO, Z32_METHOD_NEAREST, 0, {0x80}, {0xE0}},
    {"mono bilinear asked", Z32_DEPTH_MONO, Z32_METHOD_BILINEAR, 0, {0x80}, {0xE0}},
    {"index nearest", Z32_DEPTH_INDEX, Z32_METHOD_NEAREST, 1, {0x5A}, {0x5A}},
    {"index bilinear asked", Z32_DEPTH_INDEX, Z32_METHOD_BILINEAR, 1, {0x5A}, {0x5A}},
    {"gray nearest", Z32_DEPTH_GRAY, Z32_METHOD_NEAREST, 1, {0x33}, {0x33}},
    {"gray bilinear", Z32_DEPTH_GRAY, Z32_METHOD_BILINEAR, 1, {0x33}, {0x33}},
    {"555 nearest", Z32_DEPTH_555, Z32_METHOD_NEAREST, 2, {0x34, 0x12}, {0x34, 0x12}},
    {"555 bilinear", Z32_DEPTH_555, Z32_METHOD_BILINEAR, 2, {0x34, 0x12}, {0x34, 0x12}},
    {"24 nearest", Z32_DEPTH_RGB24, Z32_METHOD_NEAREST, 3, {1, 2, 3}, {1, 2, 3}},
    {"24 bilinear", Z32_DEPTH_RGB24, Z32_METHOD_BILINEAR, 3, {1, 2, 3}, {1, 2, 3}},
    {"32 nearest", Z32_DEPTH_RGB32, Z32_METHOD_NEAREST, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"32 bilinear", Z32_DEPTH_RGB32, Z32_METHOD_BILINEAR, 4, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"40 nearest", 40, Z32_METHOD_NEAREST, 5, {9, 8, 7, 6, 5}, {9, 8, 7, 6, 5}},
    {"40 bilinear", 40, Z32_METHOD_BILINEAR, 5, {9, 8, 7, 6, 5}, {9, 8, 7, 6, 5}},
};

static void CheckScaling(void) {
  for (size_t i = 0; i < sizeof kScaleCases / sizeof kScaleCases[0]; ++i) {
    const struct ScaleCase* c = &kScaleCases[i];
    unsigned char dst[3 * 2 * 5];
    memset(dst, 0xEE, sizeof dst);
    int ok = Resample(c->code, c->pixel, 1, 1, dst, 3, 2, c->method);
    Expect(ok == 1, c->name);
    int row_bytes = c->pixel_bytes ? 3 * c->pixel_bytes : 1;
    int unit = c->pixel_bytes ? c->pixel_bytes : 1;
    for (int at = 0; at < 2 * row_bytes; at += unit)
      if (memcmp(dst + at, c->expected, (size_t)unit) != 0) {
        fprintf(stderr, "  %s: byte %d\n", c->name, at);
        Expect(0, c->name);
        break;
      }
  }
  /* Interpolation proper: grey 0 and 255 widened to four pixels. */
  const unsigned char gray[2] = {0x00, 0xFF};
  unsigned char wide[4] = {0};
  Expect(Resample(Z32_DEPTH_GRAY, gray, 2, 1, wide, 4, 1, Z32_METHOD_BILINEAR) == 1 &&
             wide[0] == 0x00 && wide[1] == 0x7F && wide[2] == 0xFF && wide[3] == 0xFF,
         "gray ramp interpolated");
}

/* Palette builders: entry count and a few entries (red, green, blue, flags). */
struct PaletteCase {
  const char* name;
  int builder; /* 0 zkMiscPalCreate(kind), 1 CreateGrayPalette(count), 2 zkMiscPalRGBCreate */
  int a, b, c;
  int count;
  int entry;                 /* index of the entry checked */
  unsigned char expected[4]; /* that entry */
};

static const struct PaletteCase kPaletteCases[] = {
    {"cube 6", 0, Z32_PAL_CUBE_6, 0, 0, 216, 215, {0xFF, 0xFF, 0xFF, 0}},
    {"gray 2", 0, Z32_PAL_GRAY_2, 0, 0, 2, 1, {0xFF, 0xFF, 0xFF, 0}},
    {"16 colours", 0, Z32_PAL_16COLOR, 0, 0, 16, 0, {0, 0, 0, 0}},
    {"gray 256", 0, Z32_PAL_GRAY_256, 0, 0, 256, 0x80, {0x80, 0x80, 0x80, 0}},
    {"gray 128", 0, Z32_PAL_GRAY_128, 0, 0, 128, 127, {0xFF, 0xFF, 0xFF, 0}},
    {"gray 64", 0, Z32_PAL_GRAY_64, 0, 0, 64, 0, {0, 0, 0, 0}},
    {"gray 32", 0, Z32_PAL_GRAY_32, 0, 0, 32, 31, {0xFF, 0xFF, 0xFF, 0}},
    {"gray 16", 0, Z32_PAL_GRAY_16, 0, 0, 16, 15, {0xFF, 0xFF, 0xFF, 0}},
    {"gray ramp of 4", 1, 4, Z32_CHANNEL_ALL, 0, 4, 1, {0x55, 0x55, 0x55, 0}},
    {"green ramp of 4", 1, 4, Z32_CHANNEL_GREEN, 0, 4, 2, {0, 0xAA, 0, 0}},
    {"cube 2 x 2 x 2", 2, 2, 2, 2, 8, 1, {0, 0, 0xFF, 0}},
    {"cube 3 x 1 x 1", 2, 3, 1, 1, 3, 1, {0x80, 0, 0, 0}},
};

static Z32_HPALETTE Build(const struct PaletteCase* c) {
  switch (c->builder) {
    case 0:
      return zkMiscPalCreate(c->a, NULL);
    case 1:
      return CreateGrayPalette(c->a, NULL, (uint32_t)c->b);
    default:
      return zkMiscPalRGBCreate(c->a, c->b, c->c, NULL);
  }
}

static void CheckPaletteEntry(Z32_HPALETTE palette, const struct PaletteCase* c) {
  unsigned char entry[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  Expect(zkMiscPalSize(palette) == c->count, c->name);
  Expect(PlatformPaletteEntry(palette, c->entry, entry) && memcmp(entry, c->expected, 4) == 0,
         c->name);
}

static void CheckPalettes(void) {
  for (size_t i = 0; i < sizeof kPaletteCases / sizeof kPaletteCases[0]; ++i) {
    const struct PaletteCase* c = &kPaletteCases[i];
    Z32_HPALETTE palette = Build(c);
    Expect(palette != NULL, c->name);
    if (!palette) continue;
    CheckPaletteEntry(palette, c);
    /* The copy has the same entries and is a palette of its own. */
    Z32_HPALETTE copy = zkMiscPalDuplicate(palette);
    Expect(copy != NULL && copy != palette, "duplicate made");
    if (copy) {
      CheckPaletteEntry(copy, c);
      Expect(PlatformDeletePalette(copy), "duplicate deleted");
    }
    Expect(PlatformDeletePalette(palette), c->name);
  }
}

/* zkMiscODuplicateHandle: a new block two bytes longer, holding the source's bytes. */
static void CheckBlockCopy(void) {
  static const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  Z32_HGLOBAL source = PlatformNewBlock(bytes, sizeof bytes);
  Expect(source != NULL, "source block made");
  if (!source) return;
  Z32_HGLOBAL copy = zkMiscODuplicateHandle(source);
  Expect(copy != NULL, "block duplicated");
  if (copy) {
    Expect(PlatformBlockSize(copy) == sizeof bytes + 2, "copy is two bytes longer");
    Expect(PlatformBlockStartsWith(copy, bytes, sizeof bytes), "copy holds the bytes");
    Expect(PlatformFreeBlock(copy), "copy freed");
  }
  Expect(PlatformFreeBlock(source), "source freed");
}

int main(void) {
  CheckScaling();
  CheckPalettes();
  CheckBlockCopy();
  if (own_calls != 0) {
    fprintf(stderr, "FAILED: the library called the program's functions %d times\n", own_calls);
    ++failures;
  }
  if (failures) return 1;
  printf("every allocating export answered right; the program's functions were not called\n");
  return 0;
}

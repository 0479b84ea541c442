/* z32misc: imaging utilities. Image scaling, pixel-run conversions and moves, palette builders,
 * small host helpers and one last-error record, as 32 C functions.
 *
 * Conventions of every function here:
 * - C linkage, undecorated name, the C calling convention (Z32_API): the caller removes the
 *   arguments.
 * - Pointers and counts are tested first: a null pointer or a count of 0 is a failure, never an
 *   empty success. Buffer sizes are not tested; they are the caller's duty.
 * - A failing function makes one report and returns its failure value; a successful call
 *   reports nothing and leaves the last-error record as it was. Reports carry a group, a
 *   function number, a step and a reason (a message number of the module's message table).
 * - Working memory comes from the global heap and is released before each call returns. What a
 *   call creates for its caller (a palette, a global memory block) belongs to the caller.
 * - Every build (the 32-bit DLL, the native library) and every instruction set gives the same
 *   bytes. The pixel rows use SSE2, SSSE3, AVX2 and AVX-512 (F, BW and VL; VBMI beside them)
 *   where the processor (and, for AVX2, SSE4.1 and the operating system; for AVX-512, the
 *   operating system's saving of its registers) supports them, and NEON on 64-bit Arm. The
 *   environment variable Z32MISC_CPU_DISABLE, read once when the library is loaded, turns sets
 *   off: a comma-separated list of SSE2, SSSE3, SSE41, AVX2, AVX512BW and AVX512VBMI (x86) or
 *   NEON (64-bit Arm), where each named set also turns off the sets above it (SSE41 turns off
 *   AVX2 and the AVX-512 sets, SSE2 and NEON leave the C rows alone) and unknown names, another
 *   processor's included, are ignored. It changes speed only, never a result.
 * - Threads: every function runs on its caller's thread and returns when its work is done. The
 *   pixel, palette and placement functions keep nothing between calls and may run on several
 *   threads at once on separate buffers. Resample may share one call's rows out to worker
 *   threads, only when asked by the environment variable Z32MISC_THREADS, read once when the
 *   library is loaded: unset or 1, no thread is ever started; a number N, at most N threads per
 *   call (the caller's included; at most 64); 0 or auto, the processor count, at most 16;
 *   anything else counts as 1. Calls that write less than 1 MiB by bilinear interpolation
 *   (code 1: fewer than 1,048,576 pixels) or less than 4 MiB by nearest neighbour stay on the
 *   caller's thread; larger ones take one thread per 512 KiB (2 MiB) written.
 *   The workers form one pool, started at the first call that uses it, shared by calls from
 *   every thread; the caller works on its own rows too and returns when all are written. The
 *   bytes, the working memory taken from the global heap and every report are the same for every
 *   thread count. Shared are the last-error record, one per process (each
 *   store into it and each copy out of it is whole, but a report from one thread overwrites
 *   another's, so read it right after the failing call and expect another thread's report when
 *   several fail at once), and the process's current drive and directory, which
 *   zkMiscDosChangeDrvDir changes for every thread.
 *
 * Pixel rows, as Resample and the pixel-run functions take them:
 * - Rows follow one another directly, first row first in memory; a row is never padded to a
 *   multiple of 4 bytes. A row of w pixels is w bytes (codes 8, 9), 2 w (16), 3 w (24), 4 w (32).
 * - Packed 1-bit rows (Resample code 1, zkMiscMemBitToByte, zkMiscMemByteToBit): a row of w
 *   pixels is (w + 7) / 8 bytes; pixel x is bit 0x80 >> (x % 8) of byte x / 8, so the first
 *   pixel is the most significant bit of the first byte. A set bit is a pixel of value 1. The
 *   bits after the last pixel of a row are never read, and Resample writes them as 0.
 * - 3-byte pixels are bytes 0, 1, 2 in memory order and 16-bit pixels little-endian words whose
 *   top field pairs with byte 0; no function reorders channels, so which colour each byte holds
 *   is the caller's convention (RGB stays RGB, BGR stays BGR).
 *
 * Reasons that a report carries (Z32_REASON_*): Z32_REASON_BAD_ARGUMENT (1) an argument or
 * handle was rejected, Z32_REASON_NO_MEMORY (4) a global block was not allocated,
 * Z32_REASON_NO_OBJECT (14) the system refused to create a palette, Z32_REASON_DISCARDED (15)
 * the memory block has been discarded. Scaling reports Z32_REASON_BAD_SIZE (3200) for a width or
 * height below 1 and Z32_REASON_SCALE_MEMORY (1001) for its working memory.
 */
#ifndef Z32MISC_H_
#define Z32MISC_H_

/* Version of this header and of the library it came with; the major number is also the one of
 * the shared library's file name (libz32misc.so.3). */
#define Z32MISC_VERSION_MAJOR 3
#define Z32MISC_VERSION_MINOR 0
#define Z32MISC_VERSION_PATCH 0
#define Z32MISC_VERSION "3.0.0"

#include <stdint.h>

/* Handle and truth types of the functions below. On Windows they are the system's own types.
 * Elsewhere they are this header's own, of the same size and signedness, and the header adds no
 * Win32 name, so it goes with any other header that defines BOOL, TRUE or HWND its own way.
 * There the palettes and global blocks the functions hand out are read and released through
 * the platform layer, whose handle types are these: its header z32win.h (DeleteObject,
 * GlobalFree, ...) and libz32win, which a program that calls it links as well. */
#ifdef _WIN32
#include <windows.h>
#define Z32_API __cdecl
typedef BOOL Z32_BOOL;
typedef HGLOBAL Z32_HGLOBAL;
typedef HINSTANCE Z32_HINSTANCE;
typedef HWND Z32_HWND;
typedef HPALETTE Z32_HPALETTE;
#else
#define Z32_API
typedef int Z32_BOOL;
typedef void* Z32_HGLOBAL;
typedef struct Z32_HINSTANCE_* Z32_HINSTANCE;
typedef struct Z32_HWND_* Z32_HWND;
typedef struct Z32_HPALETTE_* Z32_HPALETTE;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Named codes ---- */

/* Bit-depth codes of Resample. Any other code of 8 or more takes code / 8 bytes per pixel. */
#define Z32_DEPTH_MONO 1   /* packed 1-bit rows, always nearest neighbour */
#define Z32_DEPTH_INDEX 8  /* 1 byte per pixel, always nearest neighbour (palette indices) */
#define Z32_DEPTH_GRAY 9   /* 1 byte per pixel, method as asked (grey levels) */
#define Z32_DEPTH_555 16   /* 2-byte 5-5-5 pixels, staged through 24-bit rows when interpolated */
#define Z32_DEPTH_RGB24 24 /* 3 bytes per pixel */
#define Z32_DEPTH_RGB32 32 /* 4 bytes per pixel */

/* Methods of Resample. */
#define Z32_METHOD_NEAREST 1
#define Z32_METHOD_BILINEAR 2

/* Palette kinds of zkMiscPalCreate. */
#define Z32_PAL_CUBE_6 1  /* 6 x 6 x 6 colour cube, 216 entries */
#define Z32_PAL_GRAY_2 2  /* black, white */
#define Z32_PAL_16COLOR 3 /* the standard 16-colour palette */
#define Z32_PAL_GRAY_256 4
#define Z32_PAL_GRAY_128 5
#define Z32_PAL_GRAY_64 6
#define Z32_PAL_GRAY_32 7
#define Z32_PAL_GRAY_16 8

/* Channel mask bits of CreateGrayPalette. */
#define Z32_CHANNEL_RED 1
#define Z32_CHANNEL_GREEN 2
#define Z32_CHANNEL_BLUE 4
#define Z32_CHANNEL_ALL 7

/* Position codes of zkMiscOMoveDlg2 and zkMiscOMoveDlg. */
#define Z32_POS_CENTER 1
#define Z32_POS_TOP_LEFT 2
#define Z32_POS_BOTTOM_LEFT 3
#define Z32_POS_TOP_RIGHT 4
#define Z32_POS_BOTTOM_RIGHT 5

/* Report groups. */
#define Z32_GROUP_PALETTE 103
#define Z32_GROUP_CUBE_SIZE 105 /* only the colour cube of more than 256 entries */
#define Z32_GROUP_MEMORY 106    /* memory primitives, block copy and scaling */

/* Reasons: message numbers of the message table. */
#define Z32_REASON_BAD_ARGUMENT 1
#define Z32_REASON_NO_MEMORY 4
#define Z32_REASON_NO_OBJECT 14
#define Z32_REASON_DISCARDED 15

/* Scaling reports straight to the common library, with these as its second number; read back
 * through zkErrGetErrInfo they are the record's reason (group 106, function 1). */
#define Z32_REASON_BAD_SIZE 3200     /* step 15: a width or height below 1 */
#define Z32_REASON_SCALE_MEMORY 1001 /* step 16 coordinate map, 18 bilinear cache not made */

/* ---- The last-error record ---- */

#define Z32_ERR_TEXT_SIZE 260

/* The 280-byte layout that zkErrGetErrInfo writes, fields back to back with no gaps. The module
 * handle is a 32-bit field on every build; zkErrGetErrInfo always writes it as 0. */
typedef struct ErrInfo {
  uint32_t module;
  int32_t group;
  int32_t function;
  int32_t step;
  int32_t reason;
  char text[Z32_ERR_TEXT_SIZE];
} ErrInfo;

#ifdef __cplusplus
static_assert(sizeof(ErrInfo) == 280, "ErrInfo is 280 bytes");
#else
_Static_assert(sizeof(ErrInfo) == 280, "ErrInfo is 280 bytes");
#endif

/* Stores module, group, function, step and reason in the record (its text stays) and passes the
 * report to the common library's c32SetDLLErrInfoExtA (module, 0, reason, group, function,
 * step). Returns what that call returned. */
int Z32_API zkErrSetErrInfo(Z32_HINSTANCE module, int group, int function, int step, int reason);

/* Stores a null module and the four numbers. With a text, copies at most its first 259 bytes,
 * terminated, into the record and passes the record's text to c32SetDLLErrInfo (text, reason,
 * 0, group, function, step); with a null text the common library is not called. */
void Z32_API zkErrSetErrString(int group, int function, int step, int reason, const char* text);

/* Asks the common library for the last error (c32GetDLLErrExtA) and writes the 280-byte record
 * to dst: module 0, group, function, step and reason from the answer, and the answer's text.
 * A null dst does nothing at all. */
void Z32_API zkErrGetErrInfo(ErrInfo* dst);

/* ---- Scaling ---- */

/* Scales src (src_width x src_height pixels, rows back to back, never padded) into dst
 * (dst_width x dst_height) by nearest neighbour (method 1) or bilinear interpolation in integer
 * fixed point (method 2). code selects the pixel: 1 packed bits (always nearest), 8 one byte
 * (always nearest), 9 one byte interpolated, 16 5-5-5 words (staged through 24-bit rows when not
 * nearest), 24 and 32 three and four bytes; any other code of 8 or more takes code / 8 bytes.
 * Source and destination rows are counted from the first row in memory.
 * Returns 1, or 0 on failure:
 * - codes 0, 2 to 7 and negative codes: nothing reported, dst untouched;
 * - a size below 1: reported to the common library (group 106, function 1, step 15,
 *   Z32_REASON_BAD_SIZE: reason 3200), nothing allocated;
 * - sources wider or taller than 65,536 pixels, a null src or dst, or working sizes that
 *   cannot be represented: 0, nothing reported, dst untouched;
 * - working memory not allocated: the coordinate map is reported (step 16), the bilinear cache
 *   (step 18; with code 16 dst then comes back with every pixel 0), both with
 *   Z32_REASON_SCALE_MEMORY (reason 1001); staging and line buffers are not reported.
 * Rows of code 1 are packed 1-bit rows of (width + 7) / 8 bytes (see the top of this header).
 * Bilinear interpolation treats every byte of a pixel as a channel, pixels of more than 4 bytes
 * included.
 * Methods other than 1 and 2 write no pixel and return 1 (codes 1 and 8 still take the nearest
 * pixel; code 16 is still staged, so dst comes back with every pixel 0). */
int Z32_API Resample(int code, const unsigned char* src, int src_width, int src_height,
                     unsigned char* dst, int dst_width, int dst_height, int method);

/* ---- Block memory operations (bad arguments: group 106, step 1, reason 1) ---- */

/* Writes count elements of elem_size (1 to 4) bytes, each a copy of the first elem_size bytes at
 * value. Element sizes of 0 and below write nothing and return 1. Fails (function 4) for a null
 * dst, elem_size above 4, count 0 or, with sizes 1 to 4, a null value. Returns 1 or 0. */
int Z32_API zkMiscMemFill(void* dst, const void* value, int elem_size, uint32_t count);

/* Swaps length bytes of a and b. Fails (function 5) for a null buffer or length 0. 1 or 0. */
int Z32_API zkMiscMemExchange(void* a, void* b, uint32_t length);

/* Writes the complement of length bytes of src to dst, or inverts src in place when dst is null
 * or equal to src. Fails (function 6) for a null src or length 0. Returns 1 or 0. */
int Z32_API zkMiscMemByteInvert(void* dst, void* src, uint32_t length);

/* Position of the first differing byte counted from 1, or 0 when length bytes are equal.
 * Fails (function 16) for a null buffer or length 0, returning 1. */
uint32_t Z32_API zkMiscMemCmp(const void* a, const void* b, uint32_t length);

/* Copies length bytes from the lowest address up; exact for a dst at or before an overlapping
 * src. Fails (function 17) for a null pointer or length 0. Returns 1 or 0. */
int Z32_API zkMiscMemCopy(void* dst, const void* src, uint32_t length);

/* ---- Bits and bytes ---- */

/* Expands count packed pixels (first pixel in the most significant bit; (count + 7) / 8 bytes
 * read) into count bytes of 0x00 or 0xFF (zkMiscMemBitToByte) or 0x00 or 0x01
 * (zkMiscMemBitToByte1). Fails (function 7) for a null pointer or count 0. Returns 1 or 0. */
int Z32_API zkMiscMemBitToByte(unsigned char* dst, const unsigned char* src, uint32_t count);
int Z32_API zkMiscMemBitToByte1(unsigned char* dst, const unsigned char* src, uint32_t count);

/* Packs count bytes into (count + 7) / 8 bytes: a bit is set for every byte above threshold
 * (taken as an unsigned byte); the low bits of a partial last byte are written 0. May pack in
 * place (dst == src). Fails (function 8) for a null pointer or count 0. Returns 1 or 0. */
int Z32_API zkMiscMemByteToBit(unsigned char* dst, const unsigned char* src, uint32_t count,
                               uint32_t threshold);

/* ---- Replication and decimation ---- */

/* Writes every one of count source pixels factor times. Pixel size by code: 1, 2, 3, 4 bytes for
 * codes 1 to 4, 2 bytes for any other code. With code 3 a non-zero reverse writes bytes 2, 1, 0.
 * Fails (function 9) for a null pointer, count 0, factor 0 or a destination too large for the
 * address space, writing nothing. */
void Z32_API zkMiscMemEnlarge(void* dst, const void* src, uint32_t count, uint32_t factor, int code,
                              int reverse);

/* Keeps every step-th of count source pixels: count / step pixels are written. Pixel size by
 * code: code 1 one byte, code 2 FOUR bytes, code 3 three bytes, code 4 TWO bytes, any other two
 * bytes. With code 3 a non-zero reverse writes bytes 2, 1, 0. Fewer pixels than step write
 * nothing. Fails (function 10) for a null pointer, count 0 or step 0, writing nothing. */
void Z32_API zkMiscMemReduce(void* dst, const void* src, uint32_t count, uint32_t step, int code,
                             int reverse);

/* ---- Pixel format conversion ---- */

/* Convert count pixels between 24-bit (three bytes, byte 0 pairs with the top field) and 16-bit
 * 5-5-5 or 5-6-5 words (little-endian). Narrowing truncates and may run in place; widening fills
 * the bits below each field with ones. Fail (functions 11 to 15) for a null pointer, count 0 or
 * (32-bit builds only) a run too large for the address space. Return 1 or 0. */
int Z32_API zkMiscMem888To555(void* dst, const void* src, uint32_t count);
int Z32_API zkMiscMem555To888(void* dst, const void* src, uint32_t count);
int Z32_API zkMiscMem888To565(void* dst, const void* src, uint32_t count);
int Z32_API zkMiscMem565To888(void* dst, const void* src, uint32_t count);
int Z32_API zkMiscMem565To555(void* dst, const void* src, uint32_t count);

/* ---- Palettes (group 103) ---- */

/* table, everywhere below, is an optional 768-byte channel table (red, green, blue maps of 256
 * bytes each) through which every level is mapped; null for none. Every palette returned belongs
 * to the caller. Reasons of the palette reports: a block not allocated (or not lockable)
 * Z32_REASON_NO_MEMORY, CreatePalette refused Z32_REASON_NO_OBJECT, anything else
 * Z32_REASON_BAD_ARGUMENT. */

/* Makes ready-made palette kind 1 to 8 (Z32_PAL_*). Kinds outside 1 to 8 report function 2,
 * step 1, Z32_REASON_BAD_ARGUMENT; the builders report under their own numbers. Returns the palette
 * or null. */
Z32_HPALETTE Z32_API zkMiscPalCreate(int kind, const unsigned char* table);

/* Ramp of count entries, level i * 255 / (count - 1) truncated, in the channels of mask (bit 0
 * red, 1 green, 2 blue; other bits ignored). An unselected channel stores level 0 (through the
 * table: table[0], table[256] or table[512]). Counts above 256 repeat levels; a count of 1 gives
 * one entry at level 0. Reports function 4: step 1 block not allocated (or not lockable), step 2
 * CreatePalette refused, step 3 (Z32_REASON_BAD_ARGUMENT) a count below 1 or above 65535, which
 * allocates nothing. Returns the palette or null. */
Z32_HPALETTE Z32_API CreateGrayPalette(int count, const unsigned char* table, uint32_t mask);

/* Colour cube of red_levels x green_levels x blue_levels entries, red slowest, blue fastest;
 * level k of a channel of c levels is k * 255 / (c - 1) rounded, halves up, and a channel of one
 * level is 0. Checked before anything is allocated: a product above 256, in 32-bit arithmetic or
 * taken exactly (so it never wraps into an accepted size), reports group 105, function 5, step 3;
 * then a level count below 1 reports group 103, function 5, step 4, Z32_REASON_BAD_ARGUMENT. Also
 * reports function 5: step 1 block not allocated (or not lockable), step 2 CreatePalette refused.
 * Returns the palette or null. */
Z32_HPALETTE Z32_API zkMiscPalRGBCreate(int red_levels, int green_levels, int blue_levels,
                                        const unsigned char* table);

/* Copy of a palette, flag bytes included; the source is left as it was. Reports function 1:
 * step 1 the handle cannot be described or its entries cannot all be read, step 2 block not
 * allocated (or not lockable), step 3 CreatePalette refused. Returns the new palette (the
 * caller's) or null. */
Z32_HPALETTE Z32_API zkMiscPalDuplicate(Z32_HPALETTE palette);

/* Entry count of a palette (0 to 65535), or -1 (reported, function 3, step 1) if it cannot be
 * described, a null handle included. */
int Z32_API zkMiscPalSize(Z32_HPALETTE palette);

/* ---- Host utilities ---- */

/* Moves dialog, keeping its size, to the centre or a corner (Z32_POS_*) of reference when that
 * is a visible window, else of the screen, clamped to the screen size read at load (lower bound
 * first, so a dialog larger than the screen ends at its right or bottom edge), without repaint.
 * A position code outside 1 to 5 takes the centre. Returns MoveWindow's result; 0 without
 * moving anything when dialog is not a window. Reports nothing. */
Z32_BOOL Z32_API zkMiscOMoveDlg2(Z32_HWND dialog, Z32_HWND reference, int position);

/* zkMiscOMoveDlg2 with the dialog's parent as the reference. */
Z32_BOOL Z32_API zkMiscOMoveDlg(Z32_HWND dialog, int position);

/* Changes the current drive (1 = A; 0 keeps it) and then the directory, if one is given
 * (leading 0x20 blanks skipped, nothing else). Returns 1 done, 0 arguments rejected (a negative
 * drive, or drive 0 with no directory), -1 failed: the drive's type cannot be determined, or
 * the directory change failed, in which case a drive change already made stays. The drive change
 * itself is not checked: a letter without a root directory leaves the drive as it was. Reports
 * nothing. */
int Z32_API zkMiscDosChangeDrvDir(int drive, const char* directory);

/* Writes the current directory into a 260-byte buffer. Returns 1 done, 0 not done (a null
 * buffer, or a directory that does not fit). */
int Z32_API zkMiscDosGetCurPath(char* buffer);

/* Always 0. */
int Z32_API zkMiscDosFileLength(void);

/* New moveable global block of GlobalSize(block) + 2 bytes holding a copy of the block; the two
 * extra bytes are left as allocated. The source is unchanged and its lock count ends where it
 * began. Reports group 106, function 1: step 1 (Z32_REASON_DISCARDED) GlobalFlags answers exactly
 * GMEM_DISCARDED, step 2 (Z32_REASON_BAD_ARGUMENT) size 0, which includes handles that are no
 * global block, or a source that cannot be locked, step 3 (Z32_REASON_NO_MEMORY) the new block not
 * allocated, also when the size cannot grow by two. No block is left behind on failure. Returns the
 * new block (the caller's to free, unlocked) or null. */
Z32_HGLOBAL Z32_API zkMiscODuplicateHandle(Z32_HGLOBAL block);

/* Ask the common library (c32GetString) for the display name of an image type or compression
 * type code, passing value2 and value3 on unchanged. Return the string number of a listed code,
 * 0 for any other (whose fallback string is still requested). */
int Z32_API z32GetImageTypeString(uint32_t code, intptr_t value2, intptr_t value3);
int Z32_API z32GetCompressTypeString(uint32_t code, intptr_t value2, intptr_t value3);

#ifdef __cplusplus
}
#endif

#endif /* Z32MISC_H_ */

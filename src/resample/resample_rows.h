// Row kernels of scaling: each turns the map entries of one run of destination columns into
// pixels. Declarations only, so that per-instruction-set files can include it.
#ifndef Z32_RESAMPLE_RESAMPLE_ROWS_H_
#define Z32_RESAMPLE_RESAMPLE_ROWS_H_

#include <stddef.h>
#include <stdint.h>

#include "resample/map_units.h"

namespace z32 {

// The rows below serve only columns whose map index lies before the last source column; the
// routine hands the columns from the first one at the last source column on to the scalar edge
// rows. So no row here tests or clamps an edge, and every pixel it reads is in the source.

// Nearest neighbour: copies count pixels of bpp bytes from src_row into dst; destination column
// x takes source column col_index[x], or the next one when col_fraction[x] is half a pixel or
// more. The rows for 1 to 4 bytes ignore bpp.
using NearestRowFn = void (*)(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                              const int32_t* col_fraction, uint8_t* dst, size_t count);

// Bilinear: writes count pixels of bpp bytes, each byte a channel of its own interpolated in
// 16.16 fixed point between source rows row_a and row_c (row_c is row_a on the last source
// row) at vertical fraction fy and the columns' own indices and fractions. The rows for 1 to 4
// bytes ignore bpp.
using BilinearRowFn = void (*)(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                               const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                               size_t count);

// Monochrome: writes count bytes into line, 0xFF where the chosen pixel of packed 1-bit source
// row src_row (first pixel in the top bit) is set and 0x00 where it is clear; columns are chosen
// as by the nearest-neighbour rows.
using MonoRowFn = void (*)(const uint8_t* src_row, const int32_t* col_index,
                           const int32_t* col_fraction, uint8_t* line, size_t count);

// A bilinear row planned once per call, for the destination columns before the first one at
// the last source column (the body). Its bytes are taken in chunks of kBilinearChunk bytes; each
// chunk knows where in a source row the bytes it samples lie. The bytes after the last whole
// chunk go to the per-pixel rows.
inline constexpr size_t kBilinearChunk = 16;

// How a chunk's samples are gathered from a source row.
enum BilinearGather : int32_t {
  kGatherBytes = 0,        // one by one, from the map's indices
  kGatherOneWindow = 1,    // by mask[0] from the 16 bytes at base
  kGatherTwoWindows = 2,   // by mask[0] from the 16 bytes at base and mask[1] from the next 16
  kGatherHalfWindows = 3,  // bytes 0 to 7 by mask[0] from the 16 bytes at base, bytes 8 to 15
                           // from the 16 bytes at base_high
  kGatherWideWindow = 4,   // half windows whose base_high is base + 16: one 32-byte window,
                           // loaded in one move; made by 32-bit x86 plans only
};

// Whether this target's plans make wide windows: in 32-bit x86 code one 32-byte load replaces
// the two loads and the insert of half windows, where the eight vector registers leave the loop
// little else to save.
#if defined(__i386__)
inline constexpr bool kBilinearWideWindows = true;
#else
inline constexpr bool kBilinearWideWindows = false;
#endif

// Byte n of a chunk samples the source byte at offset o (a and c) and o + bpp (b and d) of its
// rows. A window gather takes o from the window at base, and o + bpp from the same window
// loaded bpp bytes further on; every such load lies inside the source row. The masks shuffle a
// window straight into 16-bit lanes: bytes 2n and 2n + 1 of window w's mask are o - base - 16 w
// and 0x80 where byte n lies in that window, and 0x80 twice where it does not; with half
// windows and wide windows, bytes 2n of mask[0] are o - base for n below 8 and o - base_high from 8
// on.
struct BilinearChunk {
  int32_t base;
  int32_t base_high;
  int32_t gather;  // a BilinearGather
  uint8_t mask[2][2 * kBilinearChunk];
};

struct BilinearPlan {
  size_t bpp;
  size_t first_chunk;          // the row's chunk that chunk[0] is, for byte-by-byte gathers
  size_t chunks;               // whole chunks of the body, from first_chunk on
  const BilinearChunk* chunk;  // chunks entries
  const uint16_t* fx;          // chunks * kBilinearChunk: each byte's column fraction
  const int32_t* col_index;    // the map's column indices, for byte-by-byte gathers
};

// The terms a computing row keeps for rows that sample the same source rows: per chunk, 16
// bases with the horizontal term added, 16 vertical terms doubled, 16 cross terms quadrupled.
inline constexpr size_t kBilinearTermsPerChunk = 3 * kBilinearChunk;

// Planned bilinear rows: write the plan's chunks * kBilinearChunk body bytes of a destination
// row from chunk first_chunk on. The computing row samples row_a and row_c (row_c is row_a on the
// last source row) and, when terms is not null, keeps the chunks' terms there; the cached row
// writes the same bytes from terms kept for the same source rows, at its own fy.
using BilinearComputeRowFn = void (*)(const uint8_t* row_a, const uint8_t* row_c,
                                      const BilinearPlan& plan, int32_t fy, uint8_t* dst,
                                      int16_t* terms);
using BilinearCachedRowFn = void (*)(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                                     uint8_t* dst);

// Wide planned bilinear rows gather straight from the two source rows, a block of up to
// kBilinearBlock destination bytes at a time in two halves of half bytes each: 32, or for
// pixel sizes that do not divide 32 the whole pixels that fit (30 bytes of 3-byte pixels), so
// that a strong shrink's half spans fewer source bytes. Half h of a block reads the
// kBilinearWindow bytes at base[h] of each row, which lie inside the row; bytes 2n and 2n + 1
// of its index hold o - base[h] and o + bpp - base[h] for the half's byte n (n below half),
// which samples offset o (a and c) and o + bpp (b and d), both inside the window; the other
// bytes are 0, and so are the fractions past half. fx holds each byte's column fraction, the
// second half's from byte 32 on, and bit n of fx_high[h] is the top bit of the half's fraction
// n. Block i writes the 2 * half destination bytes from 2 * half * i on, the last one from
// last_at on (it may overlap the block before it, whose bytes it writes again the same).
inline constexpr size_t kBilinearBlock = 64;
inline constexpr size_t kBilinearWindow = 128;

struct BilinearBlock {
  int32_t base[2];
  uint32_t fx_high[2];
  uint8_t index[2][kBilinearBlock];
  uint16_t fx[kBilinearBlock];
};

struct BilinearWidePlan {
  size_t bpp;
  size_t half;    // 1 to 32
  size_t blocks;  // 1 or more
  const BilinearBlock* block;
  size_t last_at;
};

// Writes the plan's blocks of rows destination rows at once, row r at fy[r] into out[r] (1 to
// kBilinearWideRows rows), all sampling source rows row_a and row_c (row_c is row_a on the last
// source row).
inline constexpr int kBilinearWideRows = 4;
using BilinearWideRowFn = void (*)(const uint8_t* row_a, const uint8_t* row_c,
                                   const BilinearWidePlan& plan, const int32_t* fy, int rows,
                                   uint8_t* const* out);

// Shuffle rows follow a plan made once per call (resample/shuffle_plan.h) instead of the map.
// The plan cuts a destination row of bytes bytes (16 or more; fewer write nothing) into chunks
// of 16 bytes, chunk c at 16 c, and when bytes is not a multiple of 16 one chunk more at
// bytes - 16, overlapping the one before it. Chunk c reads the 32-byte window at
// src_row + windows[c], which lies wholly inside the source row; its 16 mask bytes pick each
// destination byte: bits 0 to 3 the byte within a half of the window, bit 7 clear for the first
// half and set for the second.
using NearestShuffleRowFn = void (*)(const uint8_t* src_row, const int32_t* windows,
                                     const uint8_t* masks, uint8_t* dst, size_t bytes);

// Wide rows follow a plan of their own, made once per call (resample/shuffle_plan.h): chunks
// chunks of chunk bytes (64, 32 or 16), written in order, chunk c at dst + starts[c]. Chunk c
// reads the 128-byte window at src_row + windows[c], which lies wholly inside the source row;
// its chunk index bytes, 0 to 127, are the offsets in the window of each destination byte's
// source byte. A chunk may end with bytes that the chunks after it write again (their index
// bytes are then any in the window): the first chunk starts at 0, each later one at or before
// the end of the one before it, and the last ends at the row's end and writes its own bytes
// only.
struct WidePlan {
  const int32_t* windows = nullptr;  // one per chunk
  const int32_t* starts = nullptr;   // one per chunk
  const uint8_t* index = nullptr;    // chunk per chunk
  size_t chunk = 0;
  size_t chunks = 0;
};

using NearestWideRowFn = void (*)(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst);

// Monochrome by the same plan over the bytes of a packed source row: bits 4 to 6 of each mask
// byte hold the pixel's bit within the picked byte, counted from the top one. Line byte x is
// 0xFF when that bit is set and 0x00 when it is clear.
using MonoShuffleRowFn = void (*)(const uint8_t* src_row, const int32_t* windows,
                                  const uint8_t* masks, uint8_t* line, size_t count);

// Gather rows follow a plan of one source offset per destination pixel, the first byte of the
// pixel it picks (resample/shuffle_plan.h), for 3- and 4-byte pixels in shrinks too strong for
// the shuffle rows: they copy count pixels of their size from src_row + offsets[x] to dst. The
// vector rows load 4 bytes at each offset; the plan hands them only pixels where those lie inside
// the source row.
using NearestGatherRowFn = void (*)(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                                    size_t count);

// Repeats a destination row: copies bytes bytes from the row above into the row; the two do not
// overlap.
using RepeatRowFn = void (*)(const uint8_t* above, uint8_t* row, size_t bytes);

struct ResampleRows {
  NearestRowFn nearest_1;
  NearestRowFn nearest_2;
  NearestRowFn nearest_3;
  NearestRowFn nearest_4;
  NearestRowFn nearest_n;  // any pixel size
  BilinearRowFn bilinear_1;
  BilinearRowFn bilinear_2;
  BilinearRowFn bilinear_3;
  BilinearRowFn bilinear_4;
  BilinearRowFn bilinear_n;  // any pixel size
  MonoRowFn mono;
  // Planned bilinear rows for any pixel size; null where the level has none.
  BilinearComputeRowFn bilinear_compute;
  BilinearCachedRowFn bilinear_cached;
  BilinearWideRowFn bilinear_wide;  // null where the level has none
  NearestShuffleRowFn nearest_shuffle;
  NearestWideRowFn nearest_wide;
  MonoShuffleRowFn mono_shuffle;
  NearestGatherRowFn nearest_gather_3;
  NearestGatherRowFn nearest_gather_4;
  RepeatRowFn repeat_row;
};

// The reference rows; every other row matches them byte for byte.
void Nearest1Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count);
void Nearest2Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count);
void Nearest3Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count);
void Nearest4Row_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                   const int32_t* col_fraction, uint8_t* dst, size_t count);
void NearestRow_C(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                  const int32_t* col_fraction, uint8_t* dst, size_t count);
void Bilinear1Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count);
void Bilinear2Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count);
void Bilinear3Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count);
void Bilinear4Row_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                    const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                    size_t count);
void BilinearRow_C(const uint8_t* row_a, const uint8_t* row_c, size_t bpp, int32_t fy,
                   const int32_t* col_index, const int32_t* col_fraction, uint8_t* dst,
                   size_t count);
void MonoRow_C(const uint8_t* src_row, const int32_t* col_index, const int32_t* col_fraction,
               uint8_t* line, size_t count);
void NearestShuffleRow_C(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* dst, size_t bytes);
void NearestWideRow_C(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst);
void MonoShuffleRow_C(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                      uint8_t* line, size_t count);

void NearestShuffleRow_SSSE3(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                             uint8_t* dst, size_t bytes);
void NearestGather3Row_C(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                         size_t count);
void NearestGather4Row_C(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                         size_t count);

void RepeatRow_C(const uint8_t* above, uint8_t* row, size_t bytes);
void RepeatRow_SSE2(const uint8_t* above, uint8_t* row, size_t bytes);
void RepeatRow_AVX2(const uint8_t* above, uint8_t* row, size_t bytes);
void NearestGather3Row_AVX2(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                            size_t count);
void NearestGather4Row_AVX2(const uint8_t* src_row, const int32_t* offsets, uint8_t* dst,
                            size_t count);
void MonoShuffleRow_SSSE3(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                          uint8_t* line, size_t count);
void NearestShuffleRow_AVX2(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                            uint8_t* dst, size_t bytes);
void MonoShuffleRow_AVX2(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* line, size_t count);
void Nearest1Row_AVX512VBMI(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                            const int32_t* col_fraction, uint8_t* dst, size_t count);
void Nearest2Row_AVX512VBMI(const uint8_t* src_row, size_t bpp, const int32_t* col_index,
                            const int32_t* col_fraction, uint8_t* dst, size_t count);
void NearestShuffleRow_AVX512VBMI(const uint8_t* src_row, const int32_t* windows,
                                  const uint8_t* masks, uint8_t* dst, size_t bytes);
void NearestWideRow_AVX512VBMI(const uint8_t* src_row, const WidePlan& plan, uint8_t* dst);

// The planned rows of each instruction set; the tables name those the processor can run.
void BilinearComputeRow_SSE2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms);
void BilinearCachedRow_SSE2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst);
void BilinearComputeRow_SSSE3(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                              int32_t fy, uint8_t* dst, int16_t* terms);
void BilinearComputeRow_AVX2(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms);
void BilinearCachedRow_AVX2(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst);
void BilinearComputeRow_AVX512BW(const uint8_t* row_a, const uint8_t* row_c,
                                 const BilinearPlan& plan, int32_t fy, uint8_t* dst,
                                 int16_t* terms);
void BilinearCachedRow_AVX512BW(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                                uint8_t* dst);
void BilinearWideRow_AVX512VBMI(const uint8_t* row_a, const uint8_t* row_c,
                                const BilinearWidePlan& plan, const int32_t* fy, int rows,
                                uint8_t* const* out);
void BilinearComputeRow_NEON(const uint8_t* row_a, const uint8_t* row_c, const BilinearPlan& plan,
                             int32_t fy, uint8_t* dst, int16_t* terms);
void BilinearCachedRow_NEON(const int16_t* terms, const BilinearPlan& plan, int32_t fy,
                            uint8_t* dst);
void NearestShuffleRow_NEON(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                            uint8_t* dst, size_t bytes);
void MonoShuffleRow_NEON(const uint8_t* src_row, const int32_t* windows, const uint8_t* masks,
                         uint8_t* line, size_t count);

// The scalar edge rows, for the columns at the last source column. Nearest neighbour repeats
// the bpp bytes at last_pixel count times. Bilinear interpolates only vertically, between the
// last pixels a and c of the two source rows: there the horizontal and cross terms vanish.
void NearestEdgeRow_C(const uint8_t* last_pixel, size_t bpp, uint8_t* dst, size_t count);
void BilinearEdgeRow_C(const uint8_t* a, const uint8_t* c, size_t bpp, int32_t fy, uint8_t* dst,
                       size_t count);

// True when the table's shuffle rows are vector rows, so that planning a call pays; the C
// shuffle rows are only the reference of the vector ones.
bool ShuffleRowsPay(const ResampleRows& rows);
// The same for the wide rows, which need a byte permute over two 512-bit registers.
bool WideRowsPay(const ResampleRows& rows);
// The same for the gather rows, which need a vector gather (AVX2). For pixels of 1 or 2 bytes a
// gather is slower than the map rows' loads, so there are none.
bool GatherRowsPay(const ResampleRows& rows);

// The best table whose instruction sets all lie in isa_mask (frame/cpu.h).
const ResampleRows& ResampleRowsFor(uint32_t isa_mask);

// The table scaling uses in this process, chosen once and read-only afterwards.
const ResampleRows& ActiveResampleRows();

// The table's row for pixels of bpp bytes.
NearestRowFn NearestRowFor(const ResampleRows& rows, size_t bpp);
BilinearRowFn BilinearRowFor(const ResampleRows& rows, size_t bpp);

}  // namespace z32

#endif  // Z32_RESAMPLE_RESAMPLE_ROWS_H_

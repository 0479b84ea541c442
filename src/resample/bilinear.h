// Bilinear scaling: the per-call preparation and the row loop of method 2.
#ifndef Z32_RESAMPLE_BILINEAR_H_
#define Z32_RESAMPLE_BILINEAR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "frame/global_block.h"
#include "frame/heap_buffer.h"
#include "mem/convert_rows.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"
#include "resample/shuffle_plan.h"

namespace z32 {

// The source image of a scaling call; rows follow one another with no padding.
struct SourceImage {
  const uint8_t* pixels;
  int width;         // 1 to 65,536
  int height;        // 1 to 65,536
  size_t bpp;        // bytes per pixel, at least 1
  size_t row_bytes;  // width * bpp
};

// Holds the coefficient cache of one call: three planes (horizontal, vertical and cross terms)
// of source width x bytes per pixel signed bytes, and 4 bytes more, in a fixed block that is
// not zero-filled. The rows compute every term from the source pixels themselves, so nothing
// reads the planes; the block is still taken so that a call needs the same memory, and fails
// the same way, whichever rows run.
class BilinearCache {
 public:
  // Allocates the cache for src. Returns false, after the step-18 report to the common library,
  // when the block cannot be had or its size cannot be represented.
  bool Allocate(const SourceImage& src);

 private:
  GlobalBlock block_;
};

// Source rows made as the bands reach them rather than read from a whole source image: source
// row y is widen(from + y * from_row_bytes, ...) into one of the two rows of SourceImage::row_bytes
// that each thread slot holds from memory on, so that a call reads its source rows once and keeps
// the rows it interpolates in the cache.
struct WidenedRows {
  ConvertRow widen;
  const uint8_t* from;
  size_t from_row_bytes;
  uint8_t* memory;  // 2 rows per slot
};

// Destinations of at least this many bytes, several times the last-level cache of common
// processors, are written with non-temporal stores: each band makes its rows in a row buffer of
// its own, which stays in the cache, and streams them out, so that no destination line is read
// before it is written and none displaces the source rows from the cache.
inline constexpr size_t kBilinearStreamBytes = size_t{64} << 20;

// Whether the wide rows serve only the shrinks whose chunks would read rows of pairs: in 32-bit
// x86 code, with eight vector registers, their terms spill to memory, and the chunks' rows are
// faster wherever their windows hold a call. Elsewhere the wide rows serve every call they fit.
#if defined(__i386__)
inline constexpr bool kBilinearWideForPairsOnly = true;
#else
inline constexpr bool kBilinearWideForPairsOnly = false;
#endif

// One bilinear call as its bands of destination rows see it: the source, the map, the
// destination and the rows to run, with the column plan of the vector rows, all read-only once
// made. Without the plan (the table has no planned rows, or its memory cannot be had) the
// bands run the per-pixel rows; the bytes are the same either way.
class BilinearJob {
 public:
  // Plans the call for dst_width columns written dst_row_bytes apart from dst, with the rows of
  // table rows. When narrow is not null, every destination row is made as 24-bit pixels and
  // then narrowed by narrow into narrow_dst + y * narrow_row_bytes; dst still holds one 24-bit
  // row per destination row, used when a band cannot have a row buffer of its own. When widened
  // is not null, the source rows come from it and src.pixels is not read. With stream (and no
  // narrow), every band makes its rows in a row buffer of its own and copies them to dst with
  // non-temporal stores, where the build has them; a band that cannot have the buffer, or a
  // build without them, writes dst directly. The bytes are the same either way. With
  // plan_in_pieces the column plan is left to PlanPiece and FinishPlan, so that the call's threads
  // share its making.
  BilinearJob(const ResampleRows& rows, const SourceImage& src, const CoordinateMap& map,
              int dst_width, uint8_t* dst, size_t dst_row_bytes, ConvertRow narrow = nullptr,
              uint8_t* narrow_dst = nullptr, size_t narrow_row_bytes = 0,
              const WidenedRows* widened = nullptr, bool stream = false,
              bool plan_in_pieces = false);
  BilinearJob(const BilinearJob&) = delete;
  BilinearJob& operator=(const BilinearJob&) = delete;

  // The plan of a job made with plan_in_pieces: PlanPiece(i, pieces) for every i below
  // pieces = PlanPieces(threads) (at once on several threads, each on a piece of its own), then
  // FinishPlan() once, before any band. PlanPieces is 0 when there is no plan to make (FinishPlan
  // then does nothing), else 1 to threads, each piece some tens of chunks. A band run before
  // FinishPlan makes the same bytes with the per-pixel rows.
  int PlanPieces(int threads) const;
  void PlanPiece(int piece, int pieces);
  void FinishPlan();

  // Writes destination rows y_begin to y_end - 1. Bands may run at the same time on separate
  // threads: each takes its own working memory, and its own widened rows by its thread slot.
  void RunBand(int y_begin, int y_end, int slot = 0) const;

  // True when the bands run the planned rows.
  bool planned() const { return planned_; }
  // True when the planned rows read pairs of samples gathered from the source rows first (the
  // shrinks too strong for the plan's windows).
  bool paired() const { return pair_offsets_ != nullptr; }
  // The column plan: chunks and fractions, empty while there is none.
  const BilinearPlan& plan() const { return plan_; }
  // True when the bands run the wide rows, which gather from the source rows themselves.
  bool wide() const { return wide_; }
  // The memory of the wide plan's blocks and how many blocks of halves of the first width it
  // holds; null and 0 when no wide plan is being made.
  BilinearBlock* wide_blocks() const { return static_cast<BilinearBlock*>(wide_memory_.data()); }
  size_t wide_block_count() const { return wide_halves_[0] ? WideBlocks(wide_halves_[0]) : 0; }

 private:
  // Takes the wide plan's memory for the body and sets the widths of halves to try: false when
  // the table has no wide rows, the rows are too short for them, or the memory cannot be had.
  bool AllocateWide();
  // Blocks of a wide plan whose halves hold half bytes each, and where its last block starts.
  size_t WideBlocks(size_t half) const;
  size_t WideLastAt(size_t half) const;
  // Fills blocks begin to end - 1 of the wide plan with halves of half bytes: false when one
  // does not fit its windows.
  bool FillBlocks(size_t half, size_t begin, size_t end);
  // Runs the bands on the wide plan of filled blocks with halves of half bytes.
  void TakeWidePlan(size_t half);
  // Allocates and fills the chunk plan (or leaves it to the pieces, with plan_in_pieces).
  void PlanChunks(bool plan_in_pieces);
  // Plans the wide rows in memory AllocateWide took, trying the widths of halves from first
  // on: true, with the plan made, when every block fits its windows at one of them.
  bool PlanWide(size_t first);
  // Copies the pairs of the body's columns from source row row into pairs.
  void MakePairs(const uint8_t* row, uint8_t* pairs) const;

  const ResampleRows& rows_;
  const SourceImage& src_;
  const CoordinateMap& map_;
  size_t width_;
  uint8_t* dst_;
  size_t dst_row_bytes_;
  ConvertRow narrow_;
  uint8_t* narrow_dst_;
  size_t narrow_row_bytes_;
  const WidenedRows* widened_;
  bool stream_;
  BilinearRowFn pixel_row_;
  size_t edge_;  // the first column at the last source column
  size_t tail_;  // the first column not wholly inside the plan's chunks (and the tail chunk)
  HeapBuffer plan_memory_;
  BilinearPlan plan_{};
  bool can_pair_ = false;  // the body's columns fit rows of pairs, should the plan need them
  bool planned_ = false;
  // Paired plans: each band first copies, for every body column, the pixel it samples and the
  // one to its right from each of the two source rows into a row of pairs, and the plan reads
  // those rows. pair_offsets_ holds the sampled pixel's offset in a source row per body column;
  // the first pair_wide_ of them can be copied as 8 bytes without passing the row's end.
  const int32_t* pair_offsets_ = nullptr;
  size_t pair_wide_ = 0;
  size_t pair_row_bytes_ = 0;
  // With vector shuffle rows, the pairs are copied by the shuffle row's plan instead.
  // For bodies that do not end on a chunk, one chunk more at tail_at_ bytes of a row, the last
  // pixel boundary at least 16 bytes before the body's end.
  BilinearChunk tail_chunk_{};
  uint16_t tail_fx_[kBilinearChunk] = {};
  BilinearPlan tail_plan_{};
  size_t tail_at_ = 0;
  bool tail_planned_ = false;
  // The wide rows' plan, when the table has them and every block fits its windows; the call
  // then needs no other.
  HeapBuffer wide_memory_;
  BilinearWidePlan wide_plan_{};
  bool wide_ = false;
  size_t wide_halves_[2] = {0, 0};  // the widths of halves to try, in order
  // A job made with plan_in_pieces whose pieces fill the wide blocks; a piece whose block does
  // not fit sets wide_misfit_ (pieces may run at once; FinishPlan reads it after them all).
  bool wide_pending_ = false;
  std::atomic<bool> wide_misfit_{false};
  HeapBuffer pair_plan_memory_;
  ShufflePlan pair_plan_;
  NearestShuffleRowFn pair_shuffle_ = nullptr;
  // Or, with wide rows, by the wide row's plan.
  WidePlan wide_pair_plan_;
  NearestWideRowFn wide_pair_row_ = nullptr;
};

}  // namespace z32

#endif  // Z32_RESAMPLE_BILINEAR_H_

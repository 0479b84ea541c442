// Bilinear scaling: the coefficient cache of a call, the column plan of the vector rows and the
// row loop over a band of destination rows.
#include "resample/bilinear.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/reports.h"

namespace z32 {
namespace {

// Non-temporal stores come with SSE2, part of every x86-64 processor; a build without them
// writes its destination in place.
#if defined(__SSE2__)
constexpr bool kCanStream = true;
#else
constexpr bool kCanStream = false;
#endif

// Copies count bytes of a row made in the cache to dst, around the cache.
void StreamRow(uint8_t* dst, const uint8_t* from, size_t count) {
#if defined(__SSE2__)
  size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
  if (head > count) head = count;
  memcpy(dst, from, head);
  size_t i = head;
  for (; i + 64 <= count; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
  }
  for (; i + 16 <= count; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
  memcpy(dst + i, from + i, count - i);
#else
  memcpy(dst, from, count);
#endif
}

// Orders the streamed stores before whatever the band does next (telling the caller it is
// done, among others), as they are not ordered with other stores.
void EndStreaming() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// No mask byte: a window shuffle gives 0 there.
constexpr uint8_t kNoByte = 0x80;

// Where a window of span bytes for the offsets low to high starts: at low, or further left so
// that the window and its copy bpp bytes on stay inside a source row of row bytes. False when
// the offsets do not fit one such window.
bool WindowBase(int64_t low, int64_t high, int64_t span, int64_t bpp, int64_t row, int64_t* base) {
  const int64_t at = low < row - bpp - span ? low : row - bpp - span;
  if (at < 0 || high - at >= span) return false;
  *base = at;
  return true;
}

// Where a 32-byte window for the two halves of a chunk starts: the lower half's offsets low[0]
// to high[0] in its first 16 bytes, the upper half's in the next 16, and the window and its copy
// bpp bytes on inside a source row of row bytes. False when they do not fit, and always on
// targets whose plans make no wide windows.
bool WideBase(const int64_t* low, const int64_t* high, int64_t bpp, int64_t row, int64_t* base) {
  if (!kBilinearWideWindows) return false;
  const int64_t window = static_cast<int64_t>(kBilinearChunk);
  int64_t at = low[0] < low[1] - window ? low[0] : low[1] - window;
  if (row - bpp - 2 * window < at) at = row - bpp - 2 * window;
  if (at < 0 || high[0] - at >= window || high[1] - at >= 2 * window) return false;
  *base = at;
  return true;
}

// Fills one chunk and its fractions: the chunk covers destination bytes first to first + 15,
// byte j sampling source offset col_index[j / bpp] * bpp + j % bpp. It is gathered from the
// first of these that holds its offsets: one 16-byte window, one 32-byte window with a half of
// the chunk in each of its halves (where plans make such wide windows), a window for each half
// of the chunk, or a 32-byte span of two windows; any other chunk is gathered byte by byte.
void FillChunk(const SourceImage& src, const CoordinateMap& map, size_t first, BilinearChunk& c,
               uint16_t* fx) {
  constexpr size_t kHalf = kBilinearChunk / 2;
  const int64_t window = static_cast<int64_t>(kBilinearChunk);
  const int64_t bpp = static_cast<int64_t>(src.bpp);
  const int64_t row = static_cast<int64_t>(src.row_bytes);
  {
    size_t x = first / src.bpp;
    size_t k = first % src.bpp;
    int64_t offset[kBilinearChunk];
    // The lowest and highest offsets of each half of the chunk.
    int64_t low[2] = {INT64_MAX, INT64_MAX};
    int64_t high[2] = {0, 0};
    for (size_t n = 0; n < kBilinearChunk; ++n) {
      offset[n] = static_cast<int64_t>(map.col_index[x]) * bpp + static_cast<int64_t>(k);
      fx[n] = static_cast<uint16_t>(map.col_fraction[x]);
      const size_t h = n / kHalf;
      if (offset[n] < low[h]) low[h] = offset[n];
      if (offset[n] > high[h]) high[h] = offset[n];
      if (++k == src.bpp) {
        k = 0;
        ++x;
      }
    }
    const int64_t all_low = low[0] < low[1] ? low[0] : low[1];
    const int64_t all_high = high[0] > high[1] ? high[0] : high[1];
    c.base = 0;
    c.base_high = 0;
    c.gather = kGatherBytes;
    for (auto& masks : c.mask) {
      for (uint8_t& m : masks) m = kNoByte;
    }
    int64_t base;
    int64_t base_high;
    if (WindowBase(all_low, all_high, window, bpp, row, &base)) {
      c.gather = kGatherOneWindow;
      for (size_t n = 0; n < kBilinearChunk; ++n) {
        c.mask[0][2 * n] = static_cast<uint8_t>(offset[n] - base);
      }
    } else if (WideBase(low, high, bpp, row, &base)) {
      c.gather = kGatherWideWindow;
      c.base_high = static_cast<int32_t>(base + window);
      for (size_t n = 0; n < kBilinearChunk; ++n) {
        c.mask[0][2 * n] = static_cast<uint8_t>(offset[n] - (n < kHalf ? base : base + window));
      }
    } else if (WindowBase(low[0], high[0], window, bpp, row, &base) &&
               WindowBase(low[1], high[1], window, bpp, row, &base_high)) {
      c.gather = kGatherHalfWindows;
      c.base_high = static_cast<int32_t>(base_high);
      for (size_t n = 0; n < kBilinearChunk; ++n) {
        c.mask[0][2 * n] = static_cast<uint8_t>(offset[n] - (n < kHalf ? base : base_high));
      }
    } else if (WindowBase(all_low, all_high, 2 * window, bpp, row, &base)) {
      c.gather = kGatherTwoWindows;
      for (size_t n = 0; n < kBilinearChunk; ++n) {
        const int64_t at = offset[n] - base;
        const int64_t w = at / window;
        c.mask[w][2 * n] = static_cast<uint8_t>(at - w * window);
      }
    } else {
      return;
    }
    c.base = static_cast<int32_t>(base);
  }
}

// The bytes of each half of a wide block for pixels of bpp bytes: the whole pixels that fit
// 32 bytes.
size_t WideHalf(size_t bpp) {
  return kBilinearBlock / 2 - kBilinearBlock / 2 % bpp;
}

// Fills a block of the wide plan, destination bytes first to first + 2 * half - 1, byte j
// sampling source offset col_index[j / bpp] * bpp + j % bpp. False when the samples of a half
// (and the bytes a pixel on) do not fit one window inside the source row.
bool FillBlock(const SourceImage& src, const CoordinateMap& map, size_t first, size_t half,
               BilinearBlock& b) {
  constexpr size_t kHalf = kBilinearBlock / 2;
  memset(&b, 0, sizeof(b));
  const int64_t window = static_cast<int64_t>(kBilinearWindow);
  const int64_t bpp = static_cast<int64_t>(src.bpp);
  const int64_t row = static_cast<int64_t>(src.row_bytes);
  size_t x = first / src.bpp;
  size_t k = first % src.bpp;
  for (size_t h = 0; h < 2; ++h) {
    int64_t offset[kHalf];
    int64_t low = INT64_MAX;
    int64_t high = 0;
    for (size_t n = 0; n < half; ++n) {
      offset[n] = static_cast<int64_t>(map.col_index[x]) * bpp + static_cast<int64_t>(k);
      b.fx[h * kHalf + n] = static_cast<uint16_t>(map.col_fraction[x]);
      if (map.col_fraction[x] & 0x8000) b.fx_high[h] |= uint32_t{1} << n;
      if (offset[n] < low) low = offset[n];
      if (offset[n] > high) high = offset[n];
      if (++k == src.bpp) {
        k = 0;
        ++x;
      }
    }
    const int64_t at = low < row - window ? low : row - window;
    if (at < 0 || high + bpp - at >= window) return false;
    b.base[h] = static_cast<int32_t>(at);
    for (size_t n = 0; n < half; ++n) {
      b.index[h][2 * n] = static_cast<uint8_t>(offset[n] - at);
      b.index[h][2 * n + 1] = static_cast<uint8_t>(offset[n] + bpp - at);
    }
  }
  return true;
}

// Fills the plan's chunks and fractions for the body of a row, from chunk begin to chunk end - 1:
// chunk i covers destination bytes 16 i to 16 i + 15. Chunks are made a few at a time on the
// stack and copied out in runs: the plan's memory is often the last call's, read by every thread
// of that call, and a run of whole lines is claimed from the other caches much faster than one
// store at a time.
void FillPlan(const SourceImage& src, const CoordinateMap& map, size_t begin, size_t end,
              BilinearChunk* chunk, uint16_t* fx) {
  constexpr size_t kAtOnce = 16;
  BilinearChunk made[kAtOnce];
  uint16_t made_fx[kAtOnce * kBilinearChunk];
  for (size_t i = begin; i < end; i += kAtOnce) {
    const size_t count = end - i < kAtOnce ? end - i : kAtOnce;
    for (size_t k = 0; k < count; ++k) {
      FillChunk(src, map, (i + k) * kBilinearChunk, made[k], made_fx + k * kBilinearChunk);
    }
    memcpy(chunk + i, made, count * sizeof(BilinearChunk));
    memcpy(fx + i * kBilinearChunk, made_fx, count * kBilinearChunk * sizeof(uint16_t));
  }
}

// Plans are made in pieces of at least this many chunks: a chunk takes some tens of nanoseconds.
constexpr size_t kPieceChunks = 32;

// The chunks that FillPlan leaves to byte-by-byte gathers.
size_t ByteGathers(const BilinearChunk* chunk, size_t chunks) {
  size_t count = 0;
  for (size_t i = 0; i < chunks; ++i) count += chunk[i].gather == kGatherBytes ? 1 : 0;
  return count;
}

// Pairs of samples: for each of count columns, the 2 * bpp bytes at offsets[x] of a source
// row (the sampled pixel and the one to its right) go to pairs + x * 2 * bpp. Pairs of 3-byte
// pixels are copied as 8 bytes for the first wide columns, the next column's copy overwriting
// the last two; pairs holds 8 bytes more than the pairs themselves.
template <size_t kPair>
void CopyPairsOf(const uint8_t* row, const int32_t* offsets, size_t wide, size_t count,
                 uint8_t* pairs) {
  size_t x = 0;
  if (kPair == 6) {
    for (; x < wide; ++x, pairs += kPair) memcpy(pairs, row + offsets[x], 8);
  }
  for (; x < count; ++x, pairs += kPair) memcpy(pairs, row + offsets[x], kPair);
}

void CopyPairs(const uint8_t* row, const int32_t* offsets, size_t wide, size_t count, size_t bpp,
               uint8_t* pairs) {
  switch (bpp) {
    case 1:
      return CopyPairsOf<2>(row, offsets, wide, count, pairs);
    case 2:
      return CopyPairsOf<4>(row, offsets, wide, count, pairs);
    case 3:
      return CopyPairsOf<6>(row, offsets, wide, count, pairs);
    default:
      return CopyPairsOf<8>(row, offsets, wide, count, pairs);
  }
}

// A plan reads pairs instead of the source when more than one chunk in kPairShare would be
// gathered byte by byte: copying the pairs costs about two loads and stores per column, a byte
// gather several per byte.
constexpr size_t kPairShare = 4;

// Rows on the same source rows are made together, at most kGroupRows at a time, a block of
// kBlockChunks chunks at a time: 2 KB of each row, and 12 KB of terms that stay in the
// first-level cache between the row that computes them and the rows that use them.
constexpr int kGroupRows = 4;
static_assert(kBilinearWideRows <= kGroupRows, "a group's rows fit the band's arrays");
constexpr size_t kBlockChunks = 128;

}  // namespace

bool BilinearCache::Allocate(const SourceImage& src) {
  size_t plane;
  size_t planes;
  size_t bytes;
  if (MulSize(static_cast<size_t>(src.width), src.bpp, &plane) && MulSize(plane, 3, &planes) &&
      AddSize(planes, 4, &bytes)) {
    block_ = GlobalBlock::Alloc(GMEM_FIXED, bytes);
  }
  if (!block_) {
    RaiseScale(kScaleNoCache);
    return false;
  }
  return true;
}

BilinearJob::BilinearJob(const ResampleRows& rows, const SourceImage& src, const CoordinateMap& map,
                         int dst_width, uint8_t* dst, size_t dst_row_bytes, ConvertRow narrow,
                         uint8_t* narrow_dst, size_t narrow_row_bytes, const WidenedRows* widened,
                         bool stream, bool plan_in_pieces)
    : rows_(rows),
      src_(src),
      map_(map),
      width_(static_cast<size_t>(dst_width)),
      dst_(dst),
      dst_row_bytes_(dst_row_bytes),
      narrow_(narrow),
      narrow_dst_(narrow_dst),
      narrow_row_bytes_(narrow_row_bytes),
      widened_(widened),
      stream_(kCanStream && stream && !narrow),
      pixel_row_(BilinearRowFor(rows, src.bpp)),
      // Columns from here on sample the last source column, where the block repeats that column.
      edge_(FirstEdgeEntry(map.col_index, width_, src.width - 1)),
      tail_(0) {
  // Window offsets are held as 32-bit values.
  if (!rows.bilinear_compute || !rows.bilinear_cached ||
      src.row_bytes > static_cast<size_t>(INT32_MAX)) {
    return;
  }
  // Wide rows gather every block from windows of the source rows themselves, and make the rows
  // of a group together: when each block fits its windows, the call needs no other plan.
  if (!kBilinearWideForPairsOnly && AllocateWide()) {
    if (plan_in_pieces) {
      // The pieces fill the blocks at the first width of halves; FinishPlan takes the plan, or
      // tries the other width, or makes the chunk plan, when some block did not fit.
      wide_pending_ = true;
      return;
    }
    if (PlanWide(0)) return;
  }
  PlanChunks(plan_in_pieces);
}

void BilinearJob::PlanChunks(bool plan_in_pieces) {
  const SourceImage& src = src_;
  const CoordinateMap& map = map_;
  const size_t chunks = edge_ * src.bpp / kBilinearChunk;
  // Pairs of up to 8 bytes, in rows whose offsets fit the plan's 32-bit windows.
  const bool can_pair = src.bpp <= 4 && edge_ <= static_cast<size_t>(INT32_MAX) / (2 * src.bpp);
  size_t chunk_bytes;
  size_t fx_bytes;
  size_t pair_bytes = 0;
  size_t bytes;
  if (chunks == 0 || !MulSize(chunks, sizeof(BilinearChunk), &chunk_bytes) ||
      !MulSize(chunks, kBilinearChunk * sizeof(uint16_t), &fx_bytes) ||
      (can_pair && !MulSize(edge_, 2 * sizeof(int32_t), &pair_bytes)) ||
      !AddSize(chunk_bytes, fx_bytes, &bytes) || !AddSize(bytes, pair_bytes, &bytes) ||
      !plan_memory_.Allocate(bytes)) {
    return;
  }
  BilinearChunk* chunk = static_cast<BilinearChunk*>(plan_memory_.data());
  uint16_t* fx = reinterpret_cast<uint16_t*>(chunk + chunks);
  plan_ = BilinearPlan{src.bpp, 0, chunks, chunk, fx, map.col_index};
  can_pair_ = can_pair;
  if (!plan_in_pieces) {
    PlanPiece(0, 1);
    FinishPlan();
  }
}

int BilinearJob::PlanPieces(int threads) const {
  if ((!plan_.chunk && !wide_pending_) || threads < 1) return 0;
  // A wide block makes as many destination bytes as four chunks.
  const size_t most =
      wide_pending_ ? WideBlocks(wide_halves_[0]) * 4 / kPieceChunks : plan_.chunks / kPieceChunks;
  return most < 2 ? 1 : (most < static_cast<size_t>(threads) ? static_cast<int>(most) : threads);
}

void BilinearJob::PlanPiece(int piece, int pieces) {
  if (piece < 0 || piece >= pieces) return;
  if (wide_pending_) {
    const size_t half = wide_halves_[0];
    const uint64_t blocks = WideBlocks(half);
    const size_t begin = static_cast<size_t>(blocks * static_cast<uint64_t>(piece) / pieces);
    const size_t end = static_cast<size_t>(blocks * static_cast<uint64_t>(piece + 1) / pieces);
    if (!FillBlocks(half, begin, end)) {
      wide_misfit_.store(true, std::memory_order_relaxed);
    }
    return;
  }
  if (!plan_.chunk) return;
  const uint64_t chunks = plan_.chunks;
  const size_t begin = static_cast<size_t>(chunks * static_cast<uint64_t>(piece) / pieces);
  const size_t end = static_cast<size_t>(chunks * static_cast<uint64_t>(piece + 1) / pieces);
  BilinearChunk* chunk = static_cast<BilinearChunk*>(plan_memory_.data());
  FillPlan(src_, map_, begin, end, chunk, reinterpret_cast<uint16_t*>(chunk + plan_.chunks));
}

void BilinearJob::FinishPlan() {
  if (wide_pending_) {
    wide_pending_ = false;
    // The pieces filled every block at the first width, or one did not fit: then the other.
    if (!wide_misfit_.load(std::memory_order_relaxed)) {
      TakeWidePlan(wide_halves_[0]);
    } else if (!PlanWide(1)) {
      PlanChunks(false);
    }
    return;
  }
  if (!plan_.chunk || planned_) return;
  const ResampleRows& rows = rows_;
  const SourceImage& src = src_;
  const CoordinateMap& map = map_;
  const size_t chunks = plan_.chunks;
  BilinearChunk* chunk = static_cast<BilinearChunk*>(plan_memory_.data());
  uint16_t* fx = reinterpret_cast<uint16_t*>(chunk + chunks);
  // The rows the plan samples, as the plan sees them: the source, or the rows of pairs.
  SourceImage plan_src = src;
  CoordinateMap plan_map = map;
  if (can_pair_ && ByteGathers(chunk, chunks) * kPairShare > chunks) {
    if (kBilinearWideForPairsOnly && AllocateWide() && PlanWide(0)) return;
    // The plan of the rows of pairs: column x samples pair x, at 2 x pixels of a row of
    // 2 * edge_ pixels, at the column's own fraction.
    int32_t* pair_index = reinterpret_cast<int32_t*>(fx + chunks * kBilinearChunk);
    int32_t* offsets = pair_index + edge_;
    pair_wide_ = edge_;
    for (size_t x = 0; x < edge_; ++x) {
      pair_index[x] = static_cast<int32_t>(2 * x);
      const size_t offset = static_cast<size_t>(map.col_index[x]) * src.bpp;
      offsets[x] = static_cast<int32_t>(offset);
      // Offsets never decrease: the columns whose 8 bytes pass the row's end are a suffix.
      if (offset + 8 > src.row_bytes && pair_wide_ == edge_) pair_wide_ = x;
    }
    pair_row_bytes_ = 2 * edge_ * src.bpp;
    plan_src =
        SourceImage{nullptr, static_cast<int>(2 * edge_), src.height, src.bpp, pair_row_bytes_};
    plan_map.col_index = pair_index;
    FillPlan(plan_src, plan_map, 0, chunks, chunk, fx);
    plan_.col_index = pair_index;
    pair_offsets_ = offsets;
    if (WideRowsPay(rows) && BuildWidePairPlan(offsets, edge_, src.bpp, src.row_bytes,
                                               &pair_plan_memory_, &wide_pair_plan_)) {
      wide_pair_row_ = rows.nearest_wide;
    } else if (ShuffleRowsPay(rows) && BuildPairPlan(offsets, edge_, src.bpp, src.row_bytes,
                                                     &pair_plan_memory_, &pair_plan_)) {
      pair_shuffle_ = rows.nearest_shuffle;
    }
  }
  tail_ = chunks * kBilinearChunk / src.bpp;
  planned_ = true;
  // The body's last bytes, from the end of the last whole chunk, as one more chunk that starts
  // on a pixel and overlaps the chunk before it (its bytes come out the same twice); the
  // per-pixel rows make what it leaves, less than a pixel. Byte-by-byte gathers find a chunk's
  // columns from its place in the row, so its plan starts the column indices at its pixel.
  if (edge_ * src.bpp % kBilinearChunk) {
    const size_t x = (edge_ * src.bpp - kBilinearChunk) / src.bpp;
    tail_at_ = x * src.bpp;
    FillChunk(plan_src, plan_map, tail_at_, tail_chunk_, tail_fx_);
    tail_plan_ = BilinearPlan{src.bpp, 0, 1, &tail_chunk_, tail_fx_, plan_map.col_index + x};
    tail_ = (tail_at_ + kBilinearChunk) / src.bpp;
    tail_planned_ = true;
  }
}

bool BilinearJob::AllocateWide() {
  // The body's bytes fit size_t: they are part of a destination row.
  const size_t body = edge_ * src_.bpp;
  if (!rows_.bilinear_wide || src_.bpp > kBilinearBlock / 2 || body < kBilinearBlock ||
      src_.row_bytes < kBilinearWindow) {
    return false;
  }
  // Halves of 32 bytes first, and for pixel sizes that do not divide 32 halves of whole pixels,
  // which span fewer source bytes, when those do not fit; the memory holds the blocks of either.
  wide_halves_[0] = kBilinearBlock / 2;
  wide_halves_[1] = WideHalf(src_.bpp);
  size_t block_bytes;
  return MulSize(body / (2 * wide_halves_[1]) + 1, sizeof(BilinearBlock), &block_bytes) &&
         wide_memory_.Allocate(block_bytes);
}

size_t BilinearJob::WideBlocks(size_t half) const {
  return (edge_ * src_.bpp + 2 * half - 1) / (2 * half);
}

// The last block ends with the body, overlapping the one before it.
size_t BilinearJob::WideLastAt(size_t half) const {
  return edge_ * src_.bpp - 2 * half;
}

bool BilinearJob::FillBlocks(size_t half, size_t begin, size_t end) {
  BilinearBlock* block = static_cast<BilinearBlock*>(wide_memory_.data());
  const size_t blocks = WideBlocks(half);
  for (size_t i = begin; i < end; ++i) {
    if (!FillBlock(src_, map_, i + 1 < blocks ? i * 2 * half : WideLastAt(half), half, block[i])) {
      return false;
    }
  }
  return true;
}

void BilinearJob::TakeWidePlan(size_t half) {
  const BilinearBlock* block = static_cast<const BilinearBlock*>(wide_memory_.data());
  wide_plan_ = BilinearWidePlan{src_.bpp, half, WideBlocks(half), block, WideLastAt(half)};
  wide_ = true;
  planned_ = true;
  tail_ = edge_;
}

bool BilinearJob::PlanWide(size_t first) {
  for (size_t i = first; i < 2; ++i) {
    // The second width is worth a try only when it differs from the first.
    if (i == 1 && wide_halves_[1] == wide_halves_[0]) break;
    if (FillBlocks(wide_halves_[i], 0, WideBlocks(wide_halves_[i]))) {
      TakeWidePlan(wide_halves_[i]);
      return true;
    }
  }
  return false;
}

void BilinearJob::MakePairs(const uint8_t* row, uint8_t* pairs) const {
  if (wide_pair_row_) {
    wide_pair_row_(row, wide_pair_plan_, pairs);
  } else if (pair_shuffle_) {
    pair_shuffle_(row, pair_plan_.windows, pair_plan_.masks, pairs, pair_plan_.bytes);
  } else {
    CopyPairs(row, pair_offsets_, pair_wide_, edge_, src_.bpp, pairs);
  }
}

void BilinearJob::RunBand(int y_begin, int y_end, int slot) const {
  // The band's own memory: the terms of one block of chunks, and the 24-bit rows of a group that
  // are narrowed. Without it every planned row computes, and narrowed rows are made in dst.
  const size_t block =
      planned_ && !wide_ ? (plan_.chunks < kBlockChunks ? plan_.chunks : kBlockChunks) : 0;
  const size_t terms_bytes = block * kBilinearTermsPerChunk * sizeof(int16_t);
  // A paired plan's two rows of pairs, each with the 8 bytes its copies may write past it.
  const size_t pair_bytes = pair_offsets_ ? pair_row_bytes_ + 8 : 0;
  size_t line_bytes = 0;
  size_t bytes = 0;
  HeapBuffer band;
  int16_t* terms = nullptr;
  uint8_t* line = nullptr;
  uint8_t* pairs = nullptr;
  if (MulSize(dst_row_bytes_, narrow_ || stream_ ? kGroupRows : 0, &line_bytes) &&
      AddSize(terms_bytes, line_bytes, &bytes) && AddSize(bytes, 2 * pair_bytes, &bytes) &&
      bytes > 0 && band.Allocate(bytes)) {
    if (terms_bytes) terms = static_cast<int16_t*>(band.data());
    if (line_bytes) line = static_cast<uint8_t*>(band.data()) + terms_bytes;
    if (pair_bytes) pairs = static_cast<uint8_t*>(band.data()) + terms_bytes + line_bytes;
  }
  // A paired plan needs its rows of pairs; without them the per-pixel rows make every column.
  const bool plan_rows = planned_ && (!pair_offsets_ || pairs);

  // The two widened rows of the slot and the source rows they hold (-1: none yet).
  uint8_t* held[2] = {nullptr, nullptr};
  int held_row[2] = {-1, -1};
  if (widened_) {
    held[0] = widened_->memory + static_cast<size_t>(slot) * 2 * src_.row_bytes;
    held[1] = held[0] + src_.row_bytes;
  }
  // Source row sy, widened into the held row that does not hold keep when it is not held yet.
  auto source_row = [&](int sy, int keep) -> const uint8_t* {
    if (!widened_) return src_.pixels + static_cast<size_t>(sy) * src_.row_bytes;
    if (held_row[0] == sy) return held[0];
    if (held_row[1] == sy) return held[1];
    const int i = held_row[0] == keep ? 1 : 0;
    widened_->widen(widened_->from + static_cast<size_t>(sy) * widened_->from_row_bytes, held[i],
                    static_cast<size_t>(src_.width));
    held_row[i] = sy;
    return held[i];
  };

  const size_t bpp = src_.bpp;
  const size_t last_offset = static_cast<size_t>(src_.width - 1) * bpp;
  // The per-pixel row rewrites the bytes of a pixel that the last chunk only began.
  const size_t from = plan_rows ? tail_ : 0;
  for (int y = y_begin; y < y_end;) {
    const int sy = map_.row_index[y];
    // The group: this row and the following rows of the band that sample the same source rows.
    const int most = wide_ ? kBilinearWideRows : terms ? kGroupRows : 1;
    int rows = 1;
    while (rows < most && y + rows < y_end && map_.row_index[y + rows] == sy) ++rows;
    // A block reaching past the last row repeats that row, so the vertical and cross terms
    // vanish there.
    const int sy_below = sy < src_.height - 1 ? sy + 1 : sy;
    const uint8_t* row_a = source_row(sy, sy_below);
    const uint8_t* row_c = source_row(sy_below, sy);
    int32_t fy[kGroupRows];
    uint8_t* out[kGroupRows];
    for (int r = 0; r < rows; ++r) {
      fy[r] = map_.row_fraction[y + r];
      out[r] = line ? line + static_cast<size_t>(r) * dst_row_bytes_
                    : dst_ + static_cast<size_t>(y + r) * dst_row_bytes_;
    }
    // The rows the plan reads: the source rows, or the pairs copied from them.
    const uint8_t* plan_a = row_a;
    const uint8_t* plan_c = row_c;
    if (wide_) {
      rows_.bilinear_wide(row_a, row_c, wide_plan_, fy, rows, out);
    } else if (plan_rows && pairs) {
      MakePairs(row_a, pairs);
      plan_a = pairs;
      plan_c = pairs;
      if (sy_below != sy) {
        MakePairs(row_c, pairs + pair_bytes);
        plan_c = pairs + pair_bytes;
      }
    }
    if (plan_rows && !wide_ && rows == 1) {
      rows_.bilinear_compute(plan_a, plan_c, plan_, fy[0], out[0], nullptr);
    } else if (plan_rows && !wide_) {
      // A block at a time, so that the kept terms stay in the first-level cache: the first row
      // computes and keeps them, the others write from them.
      for (size_t b = 0; b < plan_.chunks; b += block) {
        BilinearPlan part = plan_;
        part.first_chunk = b;
        part.chunks = plan_.chunks - b < block ? plan_.chunks - b : block;
        part.chunk += b;
        part.fx += b * kBilinearChunk;
        const size_t at = b * kBilinearChunk;
        rows_.bilinear_compute(plan_a, plan_c, part, fy[0], out[0] + at, terms);
        for (int r = 1; r < rows; ++r) rows_.bilinear_cached(terms, part, fy[r], out[r] + at);
      }
    }
    for (int r = 0; r < rows; ++r) {
      if (plan_rows && tail_planned_) {
        rows_.bilinear_compute(plan_a, plan_c, tail_plan_, fy[r], out[r] + tail_at_, nullptr);
      }
      pixel_row_(row_a, row_c, bpp, fy[r], map_.col_index + from, map_.col_fraction + from,
                 out[r] + from * bpp, edge_ - from);
      BilinearEdgeRow_C(row_a + last_offset, row_c + last_offset, bpp, fy[r], out[r] + edge_ * bpp,
                        width_ - edge_);
      if (narrow_) {
        narrow_(out[r], narrow_dst_ + static_cast<size_t>(y + r) * narrow_row_bytes_, width_);
      } else if (line) {
        StreamRow(dst_ + static_cast<size_t>(y + r) * dst_row_bytes_, out[r], width_ * bpp);
      }
    }
    y += rows;
  }
  if (line && !narrow_) EndStreaming();
}

}  // namespace z32

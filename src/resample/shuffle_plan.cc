// Building the shuffle rows' plans from the column map.
#include "resample/shuffle_plan.h"

#include <stdint.h>

#include "frame/global_block.h"

namespace z32 {
namespace {

constexpr size_t kChunk = 16;
constexpr size_t kWindow = 32;
// Mask bit of a byte in the window's second half.
constexpr uint8_t kSecondHalf = 0x80;

// One destination byte's source: its offset in the source row, and the mask bits the row kind
// keeps beside the window position (bits 4 to 6).
struct SourceByte {
  size_t offset;
  uint8_t tag;
};

// Plans bytes destination bytes from a source row of src_bytes bytes; source(j, out) fills the
// sources of destination bytes j to j + 15. False when no plan fits.
template <typename Source>
bool BuildPlan(size_t bytes, size_t src_bytes, Source source, HeapBuffer* memory,
               ShufflePlan* plan) {
  // Window offsets are 32-bit, and each window must fit the source row.
  if (bytes < kChunk || src_bytes < kWindow || src_bytes > INT32_MAX) return false;
  const size_t chunks = (bytes + kChunk - 1) / kChunk;
  size_t total;
  if (!MulSize(chunks, kShufflePlanChunkBytes, &total) || !memory->Allocate(total)) return false;
  int32_t* windows = static_cast<int32_t*>(memory->data());
  uint8_t* masks = reinterpret_cast<uint8_t*>(windows + chunks);
  const size_t last_window = src_bytes - kWindow;
  SourceByte s[kChunk];
  for (size_t c = 0; c < chunks; ++c) {
    const size_t start = kChunk * c + kChunk <= bytes ? kChunk * c : bytes - kChunk;
    source(start, s);
    // The window starts at the lowest byte the chunk needs, or as far on as the row allows.
    size_t lowest = s[0].offset;
    for (const SourceByte& b : s) lowest = b.offset < lowest ? b.offset : lowest;
    const size_t window = lowest < last_window ? lowest : last_window;
    for (size_t k = 0; k < kChunk; ++k) {
      const size_t at = s[k].offset - window;
      if (at >= kWindow) return false;
      masks[kChunk * c + k] =
          static_cast<uint8_t>((at >= kChunk ? kSecondHalf : 0) | (at & 15) | s[k].tag);
    }
    windows[c] = static_cast<int32_t>(window);
  }
  plan->windows = windows;
  plan->masks = masks;
  plan->bytes = bytes;
  return true;
}

size_t Pick(const CoordinateMap& map, size_t x, int src_width) {
  return static_cast<size_t>(NearestPick(map.col_index[x], map.col_fraction[x], src_width));
}

// Chunk sizes of the wide plans, largest first.
constexpr size_t kWideChunks[] = {64, 32, 16};

// The source offsets of the destination bytes of a nearest-neighbour row, in order from a byte
// on: byte k of the pixel at column x comes from byte k of the pixel it picks. Columns are
// looked up as their first byte is reached, so none past the last byte asked for is read.
class NearestBytes {
 public:
  NearestBytes(const CoordinateMap& map, int src_width, size_t bpp)
      : map_(map), src_width_(src_width), bpp_(bpp) {}
  void Seek(size_t j) {
    x_ = j / bpp_;
    k_ = j % bpp_;
    base_ = Pick(map_, x_, src_width_) * bpp_;
  }
  size_t Next() {
    if (k_ == bpp_) {
      k_ = 0;
      base_ = Pick(map_, ++x_, src_width_) * bpp_;
    }
    return base_ + k_++;
  }

 private:
  const CoordinateMap& map_;
  int src_width_;
  size_t bpp_;
  size_t x_ = 0;
  size_t k_ = 0;
  size_t base_ = 0;
};

// The same for the rows of sample pairs: pair x is the 2 * bpp bytes from offsets[x] on.
class PairBytes {
 public:
  PairBytes(const int32_t* offsets, size_t bpp) : offsets_(offsets), pair_(2 * bpp) {}
  void Seek(size_t j) {
    x_ = j / pair_;
    k_ = j % pair_;
  }
  size_t Next() {
    if (k_ == pair_) {
      k_ = 0;
      ++x_;
    }
    return static_cast<size_t>(offsets_[x_]) + k_++;
  }

 private:
  const int32_t* offsets_;
  size_t pair_;
  size_t x_ = 0;
  size_t k_ = 0;
};

// The chunk source of BuildPlan from a walk of source offsets (NearestBytes, PairBytes).
template <typename Walk>
auto ChunkBytes(Walk walk) {
  return [walk](size_t j, SourceByte* out) mutable {
    walk.Seek(j);
    for (size_t i = 0; i < kChunk; ++i) out[i] = {walk.Next(), 0};
  };
}

// The bytes of a destination row of width pixels and of a source row of src_width pixels, of
// bpp bytes each: false when bpp is 0 or either overflows.
bool RowBytes(size_t width, int src_width, size_t bpp, size_t* bytes, size_t* src_bytes) {
  return bpp != 0 && MulSize(width, bpp, bytes) &&
         MulSize(static_cast<size_t>(src_width), bpp, src_bytes);
}

// The most chunks a wide plan of chunk-byte chunks over bytes destination bytes may have: one on
// every multiple of the chunk size and the row's end, and one more for at most half of them and
// two besides. A size that needs more is left for a smaller one, which then needs fewer chunks.
size_t MostWideChunks(size_t bytes, size_t chunk) {
  const size_t multiples = bytes / chunk + 1;
  return multiples + multiples / 2 + 2;
}

// Lays out a wide plan of chunk-byte chunks over bytes destination bytes (chunk or more) from a
// source row of src_bytes bytes (128 or more) into windows, starts and index, which have room for
// MostWideChunks. Chunks start on multiples of the chunk size, where their stores are aligned
// when the row is, the last at the row's end. A chunk takes bytes from its start on while they
// fit one window; when it cannot reach the next multiple, one more chunk starts after the last
// byte it took. A chunk must take every byte before the first that no chunk has taken yet, since
// it writes them again. Returns the number of chunks, or 0 when a chunk cannot go past that
// byte, or when more than half the multiples so far (and two) needed one more chunk.
template <typename Bytes>
size_t LayWide(size_t bytes, size_t src_bytes, size_t chunk, Bytes source, int32_t* windows,
               int32_t* starts, uint8_t* index) {
  const size_t last_window = src_bytes - kWideWindow;
  size_t at[64];
  size_t chunks = 0;
  size_t extra = 0;        // chunks that did not start on a multiple
  size_t done = 0;         // bytes 0 to done - 1 are taken
  size_t used = SIZE_MAX;  // the multiple the last chunk started on
  while (done < bytes) {
    const size_t multiple = done / chunk * chunk;
    size_t start = multiple != used ? multiple : done;
    start = start < bytes - chunk ? start : bytes - chunk;
    source.Seek(start);
    size_t lowest = SIZE_MAX;
    size_t highest = 0;
    size_t window = 0;
    size_t taken = 0;
    for (; taken < chunk; ++taken) {
      const size_t offset = source.Next();
      const size_t low = offset < lowest ? offset : lowest;
      const size_t high = offset > highest ? offset : highest;
      // The window starts at the lowest byte taken, or as far on as the row allows.
      const size_t moved = low < last_window ? low : last_window;
      if (high - moved >= kWideWindow) break;
      at[taken] = offset;
      lowest = low;
      highest = high;
      window = moved;
    }
    if (start + taken <= done) return 0;
    if (start != multiple) {
      // The chunks so far that started on a multiple: at most twice as many, and two, as not.
      if (extra + 1 > (chunks - extra) / 2 + 2) return 0;
      ++extra;
    }
    windows[chunks] = static_cast<int32_t>(window);
    starts[chunks] = static_cast<int32_t>(start);
    uint8_t* out = index + chunk * chunks;
    for (size_t k = 0; k < chunk; ++k) {
      // Bytes past those taken are written again by the chunks after it: any in the window do.
      out[k] = static_cast<uint8_t>(k < taken ? at[k] - window : 0);
    }
    ++chunks;
    used = start == multiple ? multiple : used;
    done = start + taken;
  }
  return chunks;
}

// Plans bytes destination bytes from a source row of src_bytes bytes in the largest chunk size
// that serves.
template <typename Bytes>
bool BuildWide(size_t bytes, size_t src_bytes, Bytes source, HeapBuffer* memory, WidePlan* plan) {
  // Window offsets and chunk starts are 32-bit, and each window must fit the source row.
  if (bytes < kWideChunks[2] || bytes > INT32_MAX || src_bytes < kWideWindow ||
      src_bytes > INT32_MAX) {
    return false;
  }
  // Room for the windows and starts of the smallest chunks, the most chunks any size may have,
  // and for the index bytes of the size that needs the most.
  const size_t most = MostWideChunks(bytes, kWideChunks[2]);
  size_t index_bytes = 0;
  for (const size_t chunk : kWideChunks) {
    size_t need;
    if (!MulSize(MostWideChunks(bytes, chunk), chunk, &need)) return false;
    index_bytes = need > index_bytes ? need : index_bytes;
  }
  size_t total;
  if (!MulSize(most, 2 * sizeof(int32_t), &total) || !AddSize(total, index_bytes, &total) ||
      !memory->Allocate(total)) {
    return false;
  }
  int32_t* windows = static_cast<int32_t*>(memory->data());
  int32_t* starts = windows + most;
  uint8_t* index = reinterpret_cast<uint8_t*>(starts + most);
  // Sizes whose chunks would on average span more than a window are not tried: the source
  // bytes of the row's first and last bytes give the average.
  source.Seek(0);
  const uint64_t first = source.Next();
  source.Seek(bytes - 1);
  const uint64_t span = source.Next() - first;
  for (const size_t chunk : kWideChunks) {
    if (bytes < chunk || span * (chunk - 1) > uint64_t{kWideWindow} * (bytes - 1)) continue;
    const size_t chunks = LayWide(bytes, src_bytes, chunk, source, windows, starts, index);
    if (chunks) {
      *plan = WidePlan{windows, starts, index, chunk, chunks};
      return true;
    }
  }
  return false;
}

}  // namespace

bool BuildNearestPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                      HeapBuffer* memory, ShufflePlan* plan) {
  size_t bytes;
  size_t src_bytes;
  if (!RowBytes(width, src_width, bpp, &bytes, &src_bytes)) return false;
  return BuildPlan(bytes, src_bytes, ChunkBytes(NearestBytes(map, src_width, bpp)), memory, plan);
}

bool BuildMonoPlan(const CoordinateMap& map, size_t width, int src_width, HeapBuffer* memory,
                   ShufflePlan* plan) {
  // Column x's pixel is bit 7 - (sx mod 8) of source byte sx / 8; the mask keeps sx mod 8.
  auto source = [&](size_t j, SourceByte* out) {
    for (size_t i = 0; i < kChunk; ++i) {
      const size_t sx = Pick(map, j + i, src_width);
      out[i] = {sx >> 3, static_cast<uint8_t>((sx & 7) << 4)};
    }
  };
  return BuildPlan(width, (static_cast<size_t>(src_width) + 7) / 8, source, memory, plan);
}

bool BuildStagedNearestPlans(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                             HeapBuffer* first_memory, ShufflePlan* first,
                             HeapBuffer* second_memory, ShufflePlan* second) {
  size_t bytes;
  size_t stage_bytes;
  size_t src_bytes;
  if (!RowBytes(width, src_width, bpp, &bytes, &src_bytes) || !MulSize(bytes, 2, &stage_bytes)) {
    return false;
  }
  const size_t run = 2 * bpp;
  // Staging byte j holds byte (j mod run) mod bpp of the pixel that column j / run picks.
  auto doubled = [&](size_t j, SourceByte* out) {
    for (size_t i = 0; i < kChunk; ++i) {
      const size_t at = j + i;
      out[i] = {Pick(map, at / run, src_width) * bpp + at % run % bpp, 0};
    }
  };
  // Destination byte j is byte j mod bpp of the first copy of its column's pixel.
  auto halved = [&](size_t j, SourceByte* out) {
    for (size_t i = 0; i < kChunk; ++i) {
      const size_t at = j + i;
      out[i] = {at / bpp * run + at % bpp, 0};
    }
  };
  return BuildPlan(stage_bytes, src_bytes, doubled, first_memory, first) &&
         BuildPlan(bytes, stage_bytes, halved, second_memory, second);
}

bool BuildPairPlan(const int32_t* offsets, size_t count, size_t bpp, size_t src_bytes,
                   HeapBuffer* memory, ShufflePlan* plan) {
  size_t bytes;
  if (bpp == 0 || !MulSize(count, 2 * bpp, &bytes)) return false;
  return BuildPlan(bytes, src_bytes, ChunkBytes(PairBytes(offsets, bpp)), memory, plan);
}

bool BuildWideNearestPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                          HeapBuffer* memory, WidePlan* plan) {
  size_t bytes;
  size_t src_bytes;
  if (!RowBytes(width, src_width, bpp, &bytes, &src_bytes)) return false;
  return BuildWide(bytes, src_bytes, NearestBytes(map, src_width, bpp), memory, plan);
}

bool BuildWidePairPlan(const int32_t* offsets, size_t count, size_t bpp, size_t src_bytes,
                       HeapBuffer* memory, WidePlan* plan) {
  size_t bytes;
  if (bpp == 0 || !MulSize(count, 2 * bpp, &bytes)) return false;
  return BuildWide(bytes, src_bytes, PairBytes(offsets, bpp), memory, plan);
}

bool BuildGatherPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                     HeapBuffer* memory, GatherPlan* plan) {
  const size_t src_bytes = static_cast<size_t>(src_width) * bpp;
  size_t total;
  if (bpp < 3 || bpp > 4 || src_bytes > INT32_MAX || !MulSize(width, sizeof(int32_t), &total) ||
      !memory->Allocate(total)) {
    return false;
  }
  int32_t* offsets = static_cast<int32_t*>(memory->data());
  // Offsets never decrease, so the columns whose 4-byte load would pass the row's end are a
  // suffix; they go to the C rows.
  size_t vector_count = width;
  for (size_t x = 0; x < width; ++x) {
    const size_t offset = Pick(map, x, src_width) * bpp;
    offsets[x] = static_cast<int32_t>(offset);
    if (offset + 4 > src_bytes && vector_count == width) vector_count = x;
  }
  plan->offsets = offsets;
  plan->vector_count = vector_count;
  return true;
}

}  // namespace z32

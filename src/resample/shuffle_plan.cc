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

// Fills the windows and index bytes of a wide plan of chunk-byte chunks; offset(j) is the source
// offset of destination byte j. False when some chunk's bytes do not fit one window.
template <typename Offset>
bool FillWide(size_t bytes, size_t src_bytes, size_t chunk, Offset offset, int32_t* windows,
              uint8_t* index) {
  const size_t chunks = bytes / chunk + (bytes % chunk != 0);
  const size_t last_window = src_bytes - kWideWindow;
  size_t at[64];
  for (size_t c = 0; c < chunks; ++c) {
    const size_t start = chunk * c + chunk <= bytes ? chunk * c : bytes - chunk;
    size_t lowest = SIZE_MAX;
    size_t highest = 0;
    for (size_t k = 0; k < chunk; ++k) {
      at[k] = offset(start + k);
      lowest = at[k] < lowest ? at[k] : lowest;
      highest = at[k] > highest ? at[k] : highest;
    }
    // The window starts at the lowest byte the chunk needs, or as far on as the row allows.
    const size_t window = lowest < last_window ? lowest : last_window;
    if (highest - window >= kWideWindow) return false;
    for (size_t k = 0; k < chunk; ++k) index[chunk * c + k] = static_cast<uint8_t>(at[k] - window);
    windows[c] = static_cast<int32_t>(window);
  }
  return true;
}

// Plans bytes destination bytes from a source row of src_bytes bytes in the largest chunks that
// fit; offset(j) is the source offset of destination byte j.
template <typename Offset>
bool BuildWide(size_t bytes, size_t src_bytes, Offset offset, HeapBuffer* memory, WidePlan* plan) {
  // Window offsets are 32-bit, and each window must fit the source row.
  if (bytes < kWideChunks[2] || src_bytes < kWideWindow || src_bytes > INT32_MAX) return false;
  // Room for the plan of any chunk size: a window offset and chunk index bytes per chunk, the
  // last chunk of an uneven row overlapping the one before it.
  size_t total = 0;
  for (const size_t chunk : kWideChunks) {
    size_t need;
    if (!MulSize(bytes / chunk + (bytes % chunk != 0), chunk + sizeof(int32_t), &need)) {
      return false;
    }
    total = need > total ? need : total;
  }
  if (!memory->Allocate(total)) return false;
  for (const size_t chunk : kWideChunks) {
    if (bytes < chunk) continue;
    const size_t chunks = bytes / chunk + (bytes % chunk != 0);
    int32_t* windows = static_cast<int32_t*>(memory->data());
    uint8_t* index = reinterpret_cast<uint8_t*>(windows + chunks);
    if (FillWide(bytes, src_bytes, chunk, offset, windows, index)) {
      *plan = WidePlan{windows, index, chunk, bytes};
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
  if (bpp == 0 || !MulSize(width, bpp, &bytes) ||
      !MulSize(static_cast<size_t>(src_width), bpp, &src_bytes)) {
    return false;
  }
  // Byte k of the pixel at destination column x comes from byte k of the pixel it picks.
  auto source = [&](size_t j, SourceByte* out) {
    size_t x = j / bpp;
    size_t k = j % bpp;
    size_t base = Pick(map, x, src_width) * bpp;
    for (size_t i = 0; i < kChunk; ++i) {
      out[i] = {base + k, 0};
      if (++k == bpp && i + 1 < kChunk) {
        k = 0;
        base = Pick(map, ++x, src_width) * bpp;
      }
    }
  };
  return BuildPlan(bytes, src_bytes, source, memory, plan);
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
  if (bpp == 0 || !MulSize(width, bpp, &bytes) || !MulSize(bytes, 2, &stage_bytes) ||
      !MulSize(static_cast<size_t>(src_width), bpp, &src_bytes)) {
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
  const size_t pair = 2 * bpp;
  size_t bytes;
  if (bpp == 0 || !MulSize(count, pair, &bytes)) return false;
  auto source = [&](size_t j, SourceByte* out) {
    for (size_t i = 0; i < kChunk; ++i) {
      const size_t at = j + i;
      out[i] = {static_cast<size_t>(offsets[at / pair]) + at % pair, 0};
    }
  };
  return BuildPlan(bytes, src_bytes, source, memory, plan);
}

bool BuildWideNearestPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                          HeapBuffer* memory, WidePlan* plan) {
  size_t bytes;
  size_t src_bytes;
  if (bpp == 0 || !MulSize(width, bpp, &bytes) ||
      !MulSize(static_cast<size_t>(src_width), bpp, &src_bytes)) {
    return false;
  }
  // Byte k of the pixel at destination column x comes from byte k of the pixel it picks.
  auto offset = [&](size_t j) { return Pick(map, j / bpp, src_width) * bpp + j % bpp; };
  return BuildWide(bytes, src_bytes, offset, memory, plan);
}

bool BuildWidePairPlan(const int32_t* offsets, size_t count, size_t bpp, size_t src_bytes,
                       HeapBuffer* memory, WidePlan* plan) {
  const size_t pair = 2 * bpp;
  size_t bytes;
  if (bpp == 0 || !MulSize(count, pair, &bytes)) return false;
  auto offset = [&](size_t j) { return static_cast<size_t>(offsets[j / pair]) + j % pair; };
  return BuildWide(bytes, src_bytes, offset, memory, plan);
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

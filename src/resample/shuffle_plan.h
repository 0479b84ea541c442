// Plans of the shuffle rows: for each 16-byte chunk of a destination row, a 32-byte source window
// and the mask that picks each byte from it, made once per call from the column map; and the
// wide rows' plans of chunks of up to 64 bytes from 128-byte windows.
#ifndef Z32_RESAMPLE_SHUFFLE_PLAN_H_
#define Z32_RESAMPLE_SHUFFLE_PLAN_H_

#include <stddef.h>
#include <stdint.h>

#include "frame/heap_buffer.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"

namespace z32 {

// A plan costs about as much to build as a few rows cost to sample; calls of fewer rows go
// without.
inline constexpr int kPlanMinRows = 4;

// The plan of one call, read by every destination row (and every band of rows) alike; its
// memory is held by the caller's HeapBuffer. Layout: resample/resample_rows.h.
struct ShufflePlan {
  const int32_t* windows = nullptr;  // one per chunk
  const uint8_t* masks = nullptr;    // sixteen per chunk
  size_t bytes = 0;                  // destination bytes per row, 16 or more
};

// Bytes of plan per chunk of 16 destination bytes: 16 mask bytes and a 4-byte window offset.
inline constexpr size_t kShufflePlanChunkBytes = 16 + sizeof(int32_t);

// Plans the nearest-neighbour rows of a call: width destination columns of bpp bytes from source
// rows of src_width pixels, columns chosen by map. Returns false, and no plan, when a row is too
// short (a destination row of fewer than 16 bytes, a source row of fewer than 32), when some
// chunk needs bytes more than 32 apart (shrinking to less than about half), or when the memory
// cannot be had; the caller then runs the map rows.
bool BuildNearestPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                      HeapBuffer* memory, ShufflePlan* plan);

// Plans the monochrome rows: width destination columns (one line byte each) from packed source
// rows of src_width pixels. Returns false as BuildNearestPlan does.
bool BuildMonoPlan(const CoordinateMap& map, size_t width, int src_width, HeapBuffer* memory,
                   ShufflePlan* plan);

// Plans nearest-neighbour shrinks too strong for BuildNearestPlan (to about a quarter) in two
// shuffles through a staging row of 2 x width x bpp bytes: first holds, for each destination
// column, its picked pixel twice over, so that each 16 bytes of the staging row need only half
// as many columns of the source; second takes the first copy of each. Returns false, and no
// plan, when either does not fit, as BuildNearestPlan does.
bool BuildStagedNearestPlans(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                             HeapBuffer* first_memory, ShufflePlan* first,
                             HeapBuffer* second_memory, ShufflePlan* second);

// Plans the rows of sample pairs of the bilinear shrinks: count columns of pairs of 2 * bpp
// bytes, column x taking the bytes at offsets[x] to offsets[x] + 2 * bpp - 1 of a source row of
// src_bytes bytes. Returns false, and no plan, as BuildNearestPlan does.
bool BuildPairPlan(const int32_t* offsets, size_t count, size_t bpp, size_t src_bytes,
                   HeapBuffer* memory, ShufflePlan* plan);

// Bytes of source window per chunk of a wide plan.
inline constexpr size_t kWideWindow = 128;

// Plans the nearest-neighbour rows of a call for the wide rows (layout: resample/resample_rows.h).
// Chunks start on multiples of their size and take the bytes from there on that one window
// holds; a chunk that falls short of the next multiple is followed by one more from the first
// byte it left. Chunks of 64 bytes serve shrinks to about half, 32 to a quarter, 16 to an
// eighth; of the sizes that serve, the one with the fewest chunks is planned, the smaller on a
// tie. Returns false, and no plan, when a row is too short (a destination row of fewer than 16
// bytes, a source row of fewer than 128), when no size serves, or when the memory cannot be
// had; the caller then tries the other plans.
bool BuildWideNearestPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                          HeapBuffer* memory, WidePlan* plan);

// Plans the rows of sample pairs of the bilinear shrinks for the wide rows, as BuildPairPlan
// does for the shuffle rows. Returns false, and no plan, as BuildWideNearestPlan does.
bool BuildWidePairPlan(const int32_t* offsets, size_t count, size_t bpp, size_t src_bytes,
                       HeapBuffer* memory, WidePlan* plan);

// The gather rows' plan of one call: the offset of the picked pixel in the source row for each
// destination column, and how many leading columns the vector rows may take, those whose 4
// bytes at the offset lie inside the source row.
struct GatherPlan {
  const int32_t* offsets = nullptr;
  size_t vector_count = 0;
};

// Plans the gather rows for pixels of 3 or 4 bytes: 4 bytes per destination column. Returns
// false, and no plan, for other pixel sizes, source rows too long for 32-bit offsets, or when the
// memory cannot be had.
bool BuildGatherPlan(const CoordinateMap& map, size_t width, int src_width, size_t bpp,
                     HeapBuffer* memory, GatherPlan* plan);

}  // namespace z32

#endif  // Z32_RESAMPLE_SHUFFLE_PLAN_H_

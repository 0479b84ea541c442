// Nearest-neighbour scaling: the per-call preparation and the row loop over a band of rows.
#ifndef Z32_RESAMPLE_NEAREST_H_
#define Z32_RESAMPLE_NEAREST_H_

#include <stddef.h>
#include <stdint.h>

#include "frame/heap_buffer.h"
#include "resample/bilinear.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"
#include "resample/shuffle_plan.h"

namespace z32 {

// Everything the rows of one call share; read-only once prepared, so bands of rows may run on
// several threads at once.
struct NearestJob {
  SourceImage src;
  const CoordinateMap* map = nullptr;
  int dst_width = 0;
  uint8_t* dst = nullptr;
  size_t dst_row_bytes = 0;
  // With a wide plan, the wide row writes whole rows in one pass.
  NearestWideRowFn wide = nullptr;
  WidePlan wide_plan;
  // Otherwise, with a plan, the shuffle row writes whole rows; without one, the map row writes the
  // columns before edge and the edge row repeats the last source pixel over the rest.
  NearestShuffleRowFn shuffle = nullptr;
  ShufflePlan plan;
  // Or, for stronger shrinks, with staged set, the shuffle row runs plan into a staging row of
  // the band's own and then second_plan from it into the destination row.
  bool staged = false;
  ShufflePlan second_plan;
  HeapBuffer second_memory;
  // Otherwise, with a gather plan, the gather row writes the plan's vector columns and the C
  // gather row the rest.
  NearestGatherRowFn gather = nullptr;
  NearestGatherRowFn gather_rest = nullptr;
  GatherPlan gather_plan;
  NearestRowFn row = nullptr;
  size_t edge = 0;
  RepeatRowFn repeat = nullptr;
};

// Prepares the rows of a call of dst_height rows of dst_width pixels at dst. When the active
// rows have vector shuffle or gather rows and the call has rows enough to repay a plan, the plan
// goes into plan_memory; when none can be had, the map rows run. Never fails.
void PrepareNearest(const SourceImage& src, const CoordinateMap& map, int dst_width, int dst_height,
                    uint8_t* dst, size_t dst_row_bytes, HeapBuffer* plan_memory, NearestJob* job);

// Writes destination rows y_begin to y_end - 1. The band's first row is always sampled; a later
// row that samples the same source row as the one above it is a copy of it.
void NearestBand(const NearestJob& job, int y_begin, int y_end);

}  // namespace z32

#endif  // Z32_RESAMPLE_NEAREST_H_

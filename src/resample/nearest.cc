// Nearest-neighbour scaling: each destination row samples one source row, by plan or by map.
#include "resample/nearest.h"

namespace z32 {

namespace {

// Whether the staged shuffles beat the other rows for pixels of bpp bytes: three shuffled chunks
// per 16 destination bytes against one gathered load per pixel, or per-pixel map rows.
bool StagingPays(size_t bpp, const ResampleRows& rows) {
  return bpp <= 3 || !GatherRowsPay(rows);
}

}  // namespace

void PrepareNearest(const SourceImage& src, const CoordinateMap& map, int dst_width, int dst_height,
                    uint8_t* dst, size_t dst_row_bytes, HeapBuffer* plan_memory, NearestJob* job) {
  const ResampleRows& rows = ActiveResampleRows();
  job->src = src;
  job->map = &map;
  job->dst_width = dst_width;
  job->dst = dst;
  job->dst_row_bytes = dst_row_bytes;
  job->repeat = rows.repeat_row;
  job->row = NearestRowFor(rows, src.bpp);
  // Columns from here on sample the last source column: they all copy its pixel.
  job->edge = FirstEdgeEntry(map.col_index, static_cast<size_t>(dst_width), src.width - 1);
  job->wide = nullptr;
  job->shuffle = nullptr;
  job->gather = nullptr;
  if (dst_height < kPlanMinRows) return;
  const size_t width = static_cast<size_t>(dst_width);
  job->staged = false;
  // The wide rows take enlargements and shrinks to about an eighth in one pass; rows too short
  // for their windows, and stronger shrinks, go to the other plans.
  if (WideRowsPay(rows) &&
      BuildWideNearestPlan(map, width, src.width, src.bpp, plan_memory, &job->wide_plan)) {
    job->wide = rows.nearest_wide;
  } else if (ShuffleRowsPay(rows) &&
             BuildNearestPlan(map, width, src.width, src.bpp, plan_memory, &job->plan)) {
    job->shuffle = rows.nearest_shuffle;
  } else if (ShuffleRowsPay(rows) && StagingPays(src.bpp, rows) &&
             BuildStagedNearestPlans(map, width, src.width, src.bpp, plan_memory, &job->plan,
                                     &job->second_memory, &job->second_plan)) {
    job->shuffle = rows.nearest_shuffle;
    job->staged = true;
  } else if (GatherRowsPay(rows) && (src.bpp == 3 || src.bpp == 4) &&
             BuildGatherPlan(map, width, src.width, src.bpp, plan_memory, &job->gather_plan)) {
    // Shrinks past the shuffle rows' window: one load per pixel instead.
    const bool three = src.bpp == 3;
    job->gather = three ? rows.nearest_gather_3 : rows.nearest_gather_4;
    job->gather_rest = three ? NearestGather3Row_C : NearestGather4Row_C;
  }
}

void NearestBand(const NearestJob& job, int y_begin, int y_end) {
  const CoordinateMap& m = *job.map;
  const SourceImage& src = job.src;
  const size_t width = static_cast<size_t>(job.dst_width);
  const size_t last_offset = static_cast<size_t>(src.width - 1) * src.bpp;
  // The staging row of a staged plan: twice the destination row. Without it the map rows run.
  HeapBuffer stage_memory;
  uint8_t* stage = nullptr;
  if (job.staged && stage_memory.Allocate(2 * job.dst_row_bytes)) {
    stage = static_cast<uint8_t*>(stage_memory.data());
  }
  const NearestShuffleRowFn shuffle = job.staged && !stage ? nullptr : job.shuffle;
  int previous_sy = -1;
  for (int y = y_begin; y < y_end; ++y) {
    const int sy = NearestPick(m.row_index[y], m.row_fraction[y], src.height);
    uint8_t* out = job.dst + static_cast<size_t>(y) * job.dst_row_bytes;
    if (sy == previous_sy) {
      // A row that samples the same source row as the one above it is the same row.
      job.repeat(out - job.dst_row_bytes, out, job.dst_row_bytes);
    } else {
      const uint8_t* src_row = src.pixels + static_cast<size_t>(sy) * src.row_bytes;
      if (job.wide) {
        job.wide(src_row, job.wide_plan, out);
      } else if (shuffle && stage) {
        shuffle(src_row, job.plan.windows, job.plan.masks, stage, job.plan.bytes);
        shuffle(stage, job.second_plan.windows, job.second_plan.masks, out, job.second_plan.bytes);
      } else if (shuffle) {
        shuffle(src_row, job.plan.windows, job.plan.masks, out, job.plan.bytes);
      } else if (job.gather) {
        const GatherPlan& plan = job.gather_plan;
        job.gather(src_row, plan.offsets, out, plan.vector_count);
        job.gather_rest(src_row, plan.offsets + plan.vector_count,
                        out + plan.vector_count * src.bpp, width - plan.vector_count);
      } else {
        job.row(src_row, src.bpp, m.col_index, m.col_fraction, out, job.edge);
        NearestEdgeRow_C(src_row + last_offset, src.bpp, out + job.edge * src.bpp,
                         width - job.edge);
      }
    }
    previous_sy = sy;
  }
}

}  // namespace z32

// Monochrome scaling: each destination row is sampled into a byte line and packed into bits.
#include "resample/mono.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "frame/global_block.h"
#include "frame/thread_pool.h"
#include "mem/bit_rows.h"
#include "resample/coord_map.h"
#include "resample/resample_rows.h"

namespace z32 {

void MonoBand(const MonoJob& job, uint8_t* line, int y_begin, int y_end) {
  const CoordinateMap& m = *job.map;
  const size_t width = static_cast<size_t>(job.dst_width);
  const size_t last = static_cast<size_t>(job.src_width - 1);
  int previous_sy = -1;
  for (int y = y_begin; y < y_end; ++y) {
    const int sy = NearestPick(m.row_index[y], m.row_fraction[y], job.src_height);
    uint8_t* out = job.dst + static_cast<size_t>(y) * job.dst_row_bytes;
    if (sy == previous_sy) {
      // A row that samples the same source row as the one above it is the same row.
      job.repeat(out - job.dst_row_bytes, out, job.dst_row_bytes);
      continue;
    }
    previous_sy = sy;
    const uint8_t* src_row = job.src + static_cast<size_t>(sy) * job.src_row_bytes;
    if (job.shuffle) {
      job.shuffle(src_row, job.plan.windows, job.plan.masks, line, width);
    } else {
      job.sample(src_row, m.col_index, m.col_fraction, line, job.edge);
      const bool last_set = (src_row[last >> 3] & (0x80u >> (last & 7))) != 0;
      memset(line + job.edge, last_set ? 0xFF : 0x00, width - job.edge);
    }
    // Every byte above 1 becomes a set bit; the bits after the last pixel are written 0.
    job.pack(line, out, width, 1);
  }
}

int ResampleMonochrome(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                       int dst_width, int dst_height) {
  if (!CheckScaleSizes(src_width, src_height, dst_width, dst_height)) return 0;
  if (!src || !dst) return 0;
  const size_t src_row_bytes = (static_cast<size_t>(src_width) + 7) / 8;
  const size_t dst_row_bytes = (static_cast<size_t>(dst_width) + 7) / 8;
  size_t dst_bytes;
  if (!MulSize(dst_row_bytes, static_cast<size_t>(dst_height), &dst_bytes)) return 0;

  ScopedCoordinateMap map;
  if (!map.Build(src_width, src_height, dst_width, dst_height)) return 0;

  // One byte per destination pixel, 0xFF for a set pixel, packed with threshold 1.
  GlobalBlock line_block = GlobalBlock::Alloc(GPTR, static_cast<size_t>(dst_width));
  uint8_t* line = static_cast<uint8_t*>(line_block.Lock());
  if (!line) return 0;

  const CoordinateMap& m = map.get();
  const ResampleRows& rows = ActiveResampleRows();
  MonoJob job;
  job.src = src;
  job.src_width = src_width;
  job.src_height = src_height;
  job.src_row_bytes = src_row_bytes;
  job.map = &m;
  job.dst_width = dst_width;
  job.dst = dst;
  job.dst_row_bytes = dst_row_bytes;
  const size_t width = static_cast<size_t>(dst_width);
  job.sample = rows.mono;
  // Columns from here on sample the last source column: one bit, the same for the whole run.
  job.edge = FirstEdgeEntry(m.col_index, static_cast<size_t>(dst_width), src_width - 1);
  job.pack = ActiveBitRows().byte_to_bit;
  job.repeat = rows.repeat_row;
  HeapBuffer plan_memory;
  if (ShuffleRowsPay(rows) && dst_height >= kPlanMinRows &&
      BuildMonoPlan(m, static_cast<size_t>(dst_width), src_width, &plan_memory, &job.plan)) {
    job.shuffle = rows.mono_shuffle;
  }
  // Each thread but the caller's samples into a line of its own, from the process heap; without
  // them the call runs on its own thread.
  size_t pixels;
  if (!MulSize(width, static_cast<size_t>(dst_height), &pixels)) pixels = SIZE_MAX;
  int threads = ThreadsForWork(pixels, dst_height, kBilinearBytesPerThread);
  HeapBuffer more_lines;
  size_t more_bytes;
  if (threads > 1 && (!MulSize(width, static_cast<size_t>(threads - 1), &more_bytes) ||
                      !more_lines.Allocate(more_bytes))) {
    threads = 1;
  }
  uint8_t* const lines = static_cast<uint8_t*>(more_lines.data());
  ForEachRowBand(dst_height, threads, [&](int y_begin, int y_end, int slot) {
    MonoBand(job, slot == 0 ? line : lines + static_cast<size_t>(slot - 1) * width, y_begin, y_end);
  });
  return 1;
}

}  // namespace z32

// Resample: dispatch by bit depth and method, 16-bit staging, nearest neighbour.
#include <stddef.h>
#include <stdint.h>

#include "frame/global_block.h"
#include "frame/thread_pool.h"
#include "mem/convert_rows.h"
#include "resample/bilinear.h"
#include "resample/coord_map.h"
#include "resample/mono.h"
#include "resample/nearest.h"
#include "resample/resample_rows.h"
#include "z32misc.h"

namespace z32 {
namespace {

// Bytes per staged pixel: 5-5-5 rows are interpolated as 24-bit rows.
constexpr size_t kStagedBpp = 3;
constexpr size_t k555Bpp = 2;

enum class ScaleOutcome {
  kNoMap,    // the coordinate map failed (reported); nothing was written
  kNoCache,  // the bilinear cache failed (reported); nothing was written
  kDone,
  kNarrowed,  // done, and every destination row is already narrowed into the caller's pixels
};

// The 5-5-5 side of a staged call: the caller's source rows, widened into the staging image or
// as the bilinear bands reach them, and the caller's destination, where interpolated 24-bit rows
// are narrowed as soon as they are made.
struct Staging {
  ConvertRow widen;
  const uint8_t* src;
  size_t src_row_bytes;
  uint8_t* src_stage;  // the source staging image, of the scaled source's rows
  ConvertRow narrow;
  uint8_t* dst;
  size_t dst_row_bytes;
};

// Widens every source row into the staging image.
void WidenSource(const Staging& staging, const SourceImage& staged) {
  const size_t bytes = staged.row_bytes * static_cast<size_t>(staged.height);
  ForEachRowBand(staged.height, ThreadsForWork(bytes, staged.height, kCopyBytesPerThread),
                 [&](int y_begin, int y_end, int) {
                   for (int y = y_begin; y < y_end; ++y) {
                     staging.widen(staging.src + static_cast<size_t>(y) * staging.src_row_bytes,
                                   staging.src_stage + static_cast<size_t>(y) * staged.row_bytes,
                                   static_cast<size_t>(staged.width));
                   }
                 });
}

// Row length and image size of width x height pixels of bpp bytes; false when either cannot
// be represented, so that no row offset can wrap.
bool ImageBytes(int width, int height, size_t bpp, size_t* row_bytes, size_t* image_bytes) {
  return MulSize(static_cast<size_t>(width), bpp, row_bytes) &&
         MulSize(*row_bytes, static_cast<size_t>(height), image_bytes);
}

// Builds the coordinate map, runs the method's rows over the destination and frees the map
// (and the bilinear cache) before it returns. Methods other than 1 and 2 write nothing. With
// staging, bilinear rows are narrowed as they are made, while they are still in the cache, from
// source rows widened as they are needed, into a few rows that stay in the cache (or, without
// the memory for them, into the staging image first). The staging blocks are then left as
// allocated: writing an image-sized block costs the call far more than interpolating it where a
// fresh block's pages are only mapped on first touch, as on Windows.
ScaleOutcome ScaleRows(const SourceImage& src, uint8_t* dst, int dst_width, int dst_height,
                       size_t dst_row_bytes, int method, const Staging* staging = nullptr) {
  ScopedCoordinateMap map;
  if (!map.Build(src.width, src.height, dst_width, dst_height)) return ScaleOutcome::kNoMap;
  const CoordinateMap& m = map.get();
  // The rows are shared out in bands only once every block of the call is held; the bands
  // allocate nothing from the global heap and report nothing.
  const size_t dst_bytes = dst_row_bytes * static_cast<size_t>(dst_height);
  const int threads =
      ThreadsForWork(dst_bytes, dst_height,
                     method == Z32_METHOD_NEAREST ? kCopyBytesPerThread : kBilinearBytesPerThread);

  if (method == Z32_METHOD_NEAREST) {
    HeapBuffer plan_memory;
    NearestJob job;
    PrepareNearest(src, m, dst_width, dst_height, dst, dst_row_bytes, &plan_memory, &job);
    ForEachRowBand(dst_height, threads,
                   [&job](int y_begin, int y_end, int) { NearestBand(job, y_begin, y_end); });
  } else if (method == Z32_METHOD_BILINEAR) {
    BilinearCache cache;
    if (!cache.Allocate(src)) return ScaleOutcome::kNoCache;
    HeapBuffer widened_memory;
    WidenedRows widened{};
    const WidenedRows* widening = nullptr;
    if (staging) {
      size_t widened_bytes;
      if (MulSize(src.row_bytes, 2 * static_cast<size_t>(threads), &widened_bytes) &&
          widened_memory.Allocate(widened_bytes)) {
        widened = WidenedRows{staging->widen, staging->src, staging->src_row_bytes,
                              static_cast<uint8_t*>(widened_memory.data())};
        widening = &widened;
      } else {
        WidenSource(*staging, src);
      }
    }
    // The column plan is made by the call's threads, in pieces, before the bands start.
    BilinearJob job(ActiveResampleRows(), src, m, dst_width, dst, dst_row_bytes,
                    staging ? staging->narrow : nullptr, staging ? staging->dst : nullptr,
                    staging ? staging->dst_row_bytes : 0, widening,
                    dst_bytes >= kBilinearStreamBytes, true);
    struct PlanSetup {
      BilinearJob& job;
      int Pieces(int threads) const { return job.PlanPieces(threads); }
      void Piece(int piece, int pieces) { job.PlanPiece(piece, pieces); }
      void Finish() { job.FinishPlan(); }
    } setup{job};
    const size_t bands = dst_bytes / kBilinearBandBytes;
    ForEachRowBand(
        dst_height, threads, setup,
        [&job](int y_begin, int y_end, int slot) { job.RunBand(y_begin, y_end, slot); },
        bands < static_cast<size_t>(dst_height) ? static_cast<int>(bands) : dst_height);
    if (staging) return ScaleOutcome::kNarrowed;
  }
  return ScaleOutcome::kDone;
}

// 5-5-5 pixels by any method but nearest neighbour: the source rows are widened to 24-bit
// pixels, scaled as such, and every destination row is narrowed back into dst. Staging failures
// are not reported and leave dst untouched.
int ResampleStaged555(const uint8_t* src, int src_width, int src_height, uint8_t* dst,
                      int dst_width, int dst_height, int method) {
  size_t src_row_bytes;
  size_t src_bytes;
  size_t dst_row_bytes;
  size_t dst_bytes;
  if (!ImageBytes(src_width, src_height, kStagedBpp, &src_row_bytes, &src_bytes) ||
      !ImageBytes(dst_width, dst_height, kStagedBpp, &dst_row_bytes, &dst_bytes)) {
    return 0;
  }
  GlobalBlock src_stage_block = GlobalBlock::Alloc(GPTR, src_bytes);
  uint8_t* src_stage = static_cast<uint8_t*>(src_stage_block.Lock());
  if (!src_stage) return 0;
  GlobalBlock dst_stage_block = GlobalBlock::Alloc(GPTR, dst_bytes);
  uint8_t* dst_stage = static_cast<uint8_t*>(dst_stage_block.Lock());
  if (!dst_stage) return 0;

  // Only interpolation reads the staged source (the other methods write nothing); it widens the
  // rows itself.
  const ConvertRows& convert = ActiveConvertRows();
  const size_t dst_555_row_bytes = static_cast<size_t>(dst_width) * k555Bpp;
  const Staging staging{convert.conv_555_to_888,
                        src,
                        static_cast<size_t>(src_width) * k555Bpp,
                        src_stage,
                        convert.conv_888_to_555,
                        dst,
                        dst_555_row_bytes};
  const SourceImage staged{src_stage, src_width, src_height, kStagedBpp, src_row_bytes};
  const ScaleOutcome outcome =
      ScaleRows(staged, dst_stage, dst_width, dst_height, dst_row_bytes, method, &staging);
  if (outcome == ScaleOutcome::kNoMap) return 0;
  if (outcome == ScaleOutcome::kNarrowed) return 1;

  // Also after a cache failure: dst then receives the zero-filled staging rows.
  for (int y = 0; y < dst_height; ++y) {
    convert.conv_888_to_555(dst_stage + static_cast<size_t>(y) * dst_row_bytes,
                            dst + static_cast<size_t>(y) * dst_555_row_bytes,
                            static_cast<size_t>(dst_width));
  }
  return outcome == ScaleOutcome::kDone ? 1 : 0;
}

}  // namespace
}  // namespace z32

extern "C" int Z32_API Resample(int code, const unsigned char* src, int src_width, int src_height,
                                unsigned char* dst, int dst_width, int dst_height, int method) {
  using namespace z32;
  if (code == Z32_DEPTH_MONO) {
    return ResampleMonochrome(src, src_width, src_height, dst, dst_width, dst_height);
  }
  // Codes 0 and 2 to 7 give no whole byte per pixel; negative codes none at all.
  if (code < Z32_DEPTH_INDEX) return 0;
  const size_t bpp = static_cast<size_t>(code / 8);

  // Sizes are settled before anything is staged or allocated; a missing buffer is refused
  // rather than read or written.
  if (!CheckScaleSizes(src_width, src_height, dst_width, dst_height)) return 0;
  if (!src || !dst) return 0;
  size_t src_row_bytes;
  size_t src_bytes;
  size_t dst_row_bytes;
  size_t dst_bytes;
  if (!ImageBytes(src_width, src_height, bpp, &src_row_bytes, &src_bytes) ||
      !ImageBytes(dst_width, dst_height, bpp, &dst_row_bytes, &dst_bytes)) {
    return 0;
  }

  if (code == Z32_DEPTH_555 && method != Z32_METHOD_NEAREST) {
    return ResampleStaged555(src, src_width, src_height, dst, dst_width, dst_height, method);
  }
  // Palette indices cannot be interpolated; code 9 is the same one-byte pixel, as asked.
  if (code == Z32_DEPTH_INDEX) method = Z32_METHOD_NEAREST;

  const SourceImage image{src, src_width, src_height, bpp, src_row_bytes};
  return ScaleRows(image, dst, dst_width, dst_height, dst_row_bytes, method) == ScaleOutcome::kDone
             ? 1
             : 0;
}

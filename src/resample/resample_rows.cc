// The chooser of scaling's row kernels: the best rows each instruction-set level offers.
#include "resample/resample_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has.
ResampleRows BuildResampleRows(uint32_t isa_mask) {
  ResampleRows rows = {};
  rows.nearest_1 = Nearest1Row_C;
  rows.nearest_2 = Nearest2Row_C;
  rows.nearest_3 = Nearest3Row_C;
  rows.nearest_4 = Nearest4Row_C;
  rows.nearest_n = NearestRow_C;
  rows.bilinear_1 = Bilinear1Row_C;
  rows.bilinear_2 = Bilinear2Row_C;
  rows.bilinear_3 = Bilinear3Row_C;
  rows.bilinear_4 = Bilinear4Row_C;
  rows.bilinear_n = BilinearRow_C;
  rows.mono = MonoRow_C;
  // The planned bilinear rows have no C form: null where a level has none.
  rows.bilinear_compute = nullptr;
  rows.bilinear_cached = nullptr;
  rows.bilinear_wide = nullptr;
  rows.nearest_shuffle = NearestShuffleRow_C;
  rows.nearest_wide = NearestWideRow_C;
  rows.mono_shuffle = MonoShuffleRow_C;
  rows.nearest_gather_3 = NearestGather3Row_C;
  rows.nearest_gather_4 = NearestGather4Row_C;
  rows.repeat_row = RepeatRow_C;
#if Z32_HAVE_X86_ROWS
  if (isa_mask & kIsaSse2) {
    rows.repeat_row = RepeatRow_SSE2;
    rows.bilinear_compute = BilinearComputeRow_SSE2;
    rows.bilinear_cached = BilinearCachedRow_SSE2;
  }
  // The shuffle rows need a byte shuffle: SSSE3 is the first set that has one.
  if (isa_mask & kIsaSsse3) {
    rows.bilinear_compute = BilinearComputeRow_SSSE3;
    rows.nearest_shuffle = NearestShuffleRow_SSSE3;
    rows.mono_shuffle = MonoShuffleRow_SSSE3;
  }
  if (isa_mask & kIsaAvx2) {
    rows.bilinear_compute = BilinearComputeRow_AVX2;
    rows.bilinear_cached = BilinearCachedRow_AVX2;
    rows.nearest_shuffle = NearestShuffleRow_AVX2;
    rows.mono_shuffle = MonoShuffleRow_AVX2;
    rows.nearest_gather_3 = NearestGather3Row_AVX2;
    rows.nearest_gather_4 = NearestGather4Row_AVX2;
    rows.repeat_row = RepeatRow_AVX2;
  }
  if (isa_mask & kIsaAvx512bw) {
    rows.bilinear_compute = BilinearComputeRow_AVX512BW;
    rows.bilinear_cached = BilinearCachedRow_AVX512BW;
  }
  // A byte permute over two registers picks from four chunks' windows at once, or one wide
  // chunk from a 128-byte window, and over one register the pixels of 16 bytes of a strong
  // shrink.
  if (isa_mask & kIsaAvx512vbmi) {
    rows.nearest_shuffle = NearestShuffleRow_AVX512VBMI;
    rows.nearest_wide = NearestWideRow_AVX512VBMI;
    rows.nearest_1 = Nearest1Row_AVX512VBMI;
    rows.nearest_2 = Nearest2Row_AVX512VBMI;
    // The same permute gathers a bilinear block's corners from 128-byte windows of the source
    // rows, so that shrinks to a quarter need no rows of pairs.
    rows.bilinear_wide = BilinearWideRow_AVX512VBMI;
  }
#elif Z32_HAVE_ARM64_ROWS
  // No gather rows: NEON has no vector gather, and the map rows' loads are as fast.
  if (isa_mask & kIsaNeon) {
    rows.bilinear_compute = BilinearComputeRow_NEON;
    rows.bilinear_cached = BilinearCachedRow_NEON;
    rows.nearest_shuffle = NearestShuffleRow_NEON;
    rows.mono_shuffle = MonoShuffleRow_NEON;
  }
#else
  (void)isa_mask;
#endif
  return rows;
}

}  // namespace

const ResampleRows& ResampleRowsFor(uint32_t isa_mask) {
  return RowsForIsaLevel<ResampleRows, BuildResampleRows>(isa_mask);
}

const ResampleRows& ActiveResampleRows() {
  static const ResampleRows& active = ResampleRowsFor(ActiveIsa());
  return active;
}

bool ShuffleRowsPay(const ResampleRows& rows) {
  return rows.nearest_shuffle != NearestShuffleRow_C;
}

bool WideRowsPay(const ResampleRows& rows) {
  return rows.nearest_wide != NearestWideRow_C;
}

bool GatherRowsPay(const ResampleRows& rows) {
  return rows.nearest_gather_4 != NearestGather4Row_C;
}

NearestRowFn NearestRowFor(const ResampleRows& rows, size_t bpp) {
  switch (bpp) {
    case 1:
      return rows.nearest_1;
    case 2:
      return rows.nearest_2;
    case 3:
      return rows.nearest_3;
    case 4:
      return rows.nearest_4;
    default:
      return rows.nearest_n;
  }
}

BilinearRowFn BilinearRowFor(const ResampleRows& rows, size_t bpp) {
  switch (bpp) {
    case 1:
      return rows.bilinear_1;
    case 2:
      return rows.bilinear_2;
    case 3:
      return rows.bilinear_3;
    case 4:
      return rows.bilinear_4;
    default:
      return rows.bilinear_n;
  }
}

}  // namespace z32

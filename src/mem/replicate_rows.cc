// The chooser of the replication rows: the best rows each instruction-set level offers.
#include "mem/replicate_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has.
ReplicateRows BuildReplicateRows(uint32_t isa_mask) {
  ReplicateRows rows = {Enlarge1Row_C,       Enlarge2Row_C, Enlarge3Row_C, Enlarge3ReverseRow_C,
                        Enlarge4Row_C,       Reduce1Row_C,  Reduce2Row_C,  Reduce3Row_C,
                        Reduce3ReverseRow_C, Reduce4Row_C};
#if Z32_HAVE_X86_ROWS
  // Byte shuffles place the copies; other factors than 2 to 4 run the C rows inside them.
  if (isa_mask & kIsaSsse3) {
    rows = {Enlarge1Row_SSSE3,       Enlarge2Row_SSSE3, Enlarge3Row_SSSE3, Enlarge3ReverseRow_SSSE3,
            Enlarge4Row_SSSE3,       Reduce1Row_SSSE3,  Reduce2Row_SSSE3,  Reduce3Row_SSSE3,
            Reduce3ReverseRow_SSSE3, Reduce4Row_SSSE3};
  }
  if (isa_mask & kIsaAvx2) {
    rows = {Enlarge1Row_AVX2,       Enlarge2Row_AVX2, Enlarge3Row_AVX2, Enlarge3ReverseRow_AVX2,
            Enlarge4Row_AVX2,       Reduce1Row_AVX2,  Reduce2Row_AVX2,  Reduce3Row_AVX2,
            Reduce3ReverseRow_AVX2, Reduce4Row_AVX2};
  }
#else
  (void)isa_mask;
#endif
  return rows;
}

}  // namespace

const ReplicateRows& ReplicateRowsFor(uint32_t isa_mask) {
  return RowsForIsaLevel<ReplicateRows, BuildReplicateRows>(isa_mask);
}

const ReplicateRows& ActiveReplicateRows() {
  static const ReplicateRows& active = ReplicateRowsFor(ActiveIsa());
  return active;
}

ReplicateRowFn EnlargeRowFor(const ReplicateRows& rows, size_t size, bool reverse) {
  switch (size) {
    case 1:
      return rows.enlarge_1;
    case 2:
      return rows.enlarge_2;
    case 3:
      return reverse ? rows.enlarge_3_reverse : rows.enlarge_3;
    default:
      return rows.enlarge_4;
  }
}

ReplicateRowFn ReduceRowFor(const ReplicateRows& rows, size_t size, bool reverse) {
  switch (size) {
    case 1:
      return rows.reduce_1;
    case 2:
      return rows.reduce_2;
    case 3:
      return reverse ? rows.reduce_3_reverse : rows.reduce_3;
    default:
      return rows.reduce_4;
  }
}

}  // namespace z32

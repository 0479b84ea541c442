// The chooser of the block rows: the best rows each instruction-set level offers.
#include "mem/block_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has, lowest first, so
// that a higher level's row replaces a lower one's.
BlockRows BuildBlockRows(uint32_t isa_mask) {
  BlockRows rows = {Fill1Row_C, Fill2Row_C,  Fill3Row_C,    Fill4Row_C,
                    CopyRow_C,  InvertRow_C, ExchangeRow_C, CompareRow_C};
#if Z32_HAVE_X86_ROWS
  // The copy and the one-byte fills stay with memmove and memset natively, where they already
  // run at the speed of the memory; the Windows C runtime's take longer (its memset several
  // times as long), so Windows builds use the vector rows.
  if (isa_mask & kIsaSse2) {
#if defined(_WIN32)
    rows.fill_1 = Fill1Row_SSE2;
#endif
    rows.fill_2 = Fill2Row_SSE2;
    rows.fill_3 = Fill3Row_SSE2;
    rows.fill_4 = Fill4Row_SSE2;
    rows.invert = InvertRow_SSE2;
    rows.exchange = ExchangeRow_SSE2;
    rows.compare = CompareRow_SSE2;
  }
  if (isa_mask & kIsaAvx2) {
#if defined(_WIN32)
    rows.fill_1 = Fill1Row_AVX2;
    rows.copy = CopyRow_AVX2;
#endif
    rows.fill_2 = Fill2Row_AVX2;
    rows.fill_3 = Fill3Row_AVX2;
    rows.fill_4 = Fill4Row_AVX2;
    rows.invert = InvertRow_AVX2;
    rows.exchange = ExchangeRow_AVX2;
    rows.compare = CompareRow_AVX2;
  }
#else
  (void)isa_mask;
#endif
  return rows;
}

}  // namespace

const BlockRows& BlockRowsFor(uint32_t isa_mask) {
  return RowsForIsaLevel<BlockRows, BuildBlockRows>(isa_mask);
}

const BlockRows& ActiveBlockRows() {
  static const BlockRows& active = BlockRowsFor(ActiveIsa());
  return active;
}

}  // namespace z32

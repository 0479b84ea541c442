// The chooser of the bit rows: the best rows each instruction-set level offers.
#include "mem/bit_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has.
BitRows BuildBitRows(uint32_t isa_mask) {
  BitRows rows = {BitToByteRow_C, ByteToBitRow_C};
#if Z32_HAVE_X86_ROWS
  if (isa_mask & kIsaSse2) {
    rows = {BitToByteRow_SSE2, ByteToBitRow_SSE2};
  }
  if (isa_mask & kIsaAvx2) {
    rows = {BitToByteRow_AVX2, ByteToBitRow_AVX2};
  }
  if (isa_mask & kIsaAvx512bw) rows.byte_to_bit = ByteToBitRow_AVX512BW;
#elif Z32_HAVE_ARM64_ROWS
  if (isa_mask & kIsaNeon) {
    rows = {BitToByteRow_NEON, ByteToBitRow_NEON};
  }
#else
  (void)isa_mask;
#endif
  return rows;
}

}  // namespace

const BitRows& BitRowsFor(uint32_t isa_mask) {
  return RowsForIsaLevel<BitRows, BuildBitRows>(isa_mask);
}

const BitRows& ActiveBitRows() {
  static const BitRows& active = BitRowsFor(ActiveIsa());
  return active;
}

}  // namespace z32

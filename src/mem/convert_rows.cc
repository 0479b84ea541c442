// The chooser of the conversion rows: the best rows each instruction-set level offers.
#include "mem/convert_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has, lowest first, so
// that a higher level's row replaces a lower one's.
ConvertRows BuildConvertRows(uint32_t isa_mask) {
  ConvertRows rows = {Conv888To555Row_C, Conv555To888Row_C, Conv888To565Row_C, Conv565To888Row_C,
                      Conv565To555Row_C};
#if Z32_HAVE_X86_ROWS
  if (isa_mask & kIsaSse2) {
    rows.conv_888_to_555 = Conv888To555Row_SSE2;
    rows.conv_888_to_565 = Conv888To565Row_SSE2;
    rows.conv_555_to_888 = Conv555To888Row_SSE2;
    rows.conv_565_to_888 = Conv565To888Row_SSE2;
    rows.conv_565_to_555 = Conv565To555Row_SSE2;
  }
  // Byte shuffles gather and scatter 3-byte pixels faster than shifts.
  if (isa_mask & kIsaSsse3) {
    rows.conv_888_to_555 = Conv888To555Row_SSSE3;
    rows.conv_555_to_888 = Conv555To888Row_SSSE3;
    rows.conv_888_to_565 = Conv888To565Row_SSSE3;
    rows.conv_565_to_888 = Conv565To888Row_SSSE3;
  }
  if (isa_mask & kIsaAvx2) {
    rows.conv_888_to_555 = Conv888To555Row_AVX2;
    rows.conv_555_to_888 = Conv555To888Row_AVX2;
    rows.conv_888_to_565 = Conv888To565Row_AVX2;
    rows.conv_565_to_888 = Conv565To888Row_AVX2;
    rows.conv_565_to_555 = Conv565To555Row_AVX2;
  }
  // A byte permute across two registers gathers or scatters 32 3-byte pixels at once.
  if (isa_mask & kIsaAvx512vbmi) {
    rows.conv_888_to_555 = Conv888To555Row_AVX512VBMI;
    rows.conv_555_to_888 = Conv555To888Row_AVX512VBMI;
    rows.conv_888_to_565 = Conv888To565Row_AVX512VBMI;
    rows.conv_565_to_888 = Conv565To888Row_AVX512VBMI;
  }
#elif Z32_HAVE_ARM64_ROWS
  if (isa_mask & kIsaNeon) {
    rows.conv_888_to_555 = Conv888To555Row_NEON;
    rows.conv_555_to_888 = Conv555To888Row_NEON;
    rows.conv_888_to_565 = Conv888To565Row_NEON;
    rows.conv_565_to_888 = Conv565To888Row_NEON;
    rows.conv_565_to_555 = Conv565To555Row_NEON;
  }
#else
  (void)isa_mask;
#endif
  return rows;
}

}  // namespace

const ConvertRows& ConvertRowsFor(uint32_t isa_mask) {
  return RowsForIsaLevel<ConvertRows, BuildConvertRows>(isa_mask);
}

const ConvertRows& ActiveConvertRows() {
  static const ConvertRows& active = ConvertRowsFor(ActiveIsa());
  return active;
}

}  // namespace z32

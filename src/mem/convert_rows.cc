// The chooser of the conversion rows: the best rows each instruction-set level offers.
#include "mem/convert_rows.h"
#include "frame/cpu.h"

namespace z32 {
namespace {

// The C rows first; each level the mask allows then puts in the rows it has.
ConvertRows BuildConvertRows(uint32_t isa_mask) {
  ConvertRows rows = {Conv888To555Row_C, Conv555To888Row_C, Conv888To565Row_C, Conv565To888Row_C,
                      Conv565To555Row_C};
  // No vector conversion rows yet; they go in under Z32_HAVE_X86_ROWS, as in block_rows.cc.
  (void)isa_mask;
  return rows;
}

}  // namespace

const ConvertRows& ConvertRowsFor(uint32_t isa_mask) {
  static const ConvertRows tables[kIsaLevels] = {
      BuildConvertRows(IsaLevelMask(0)), BuildConvertRows(IsaLevelMask(1)),
      BuildConvertRows(IsaLevelMask(2)), BuildConvertRows(IsaLevelMask(3)),
      BuildConvertRows(IsaLevelMask(4))};
  return tables[IsaLevel(isa_mask)];
}

const ConvertRows& ActiveConvertRows() {
  static const ConvertRows& active = ConvertRowsFor(ActiveIsa());
  return active;
}

}  // namespace z32

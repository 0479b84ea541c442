// The instruction-set levels this machine can run, for the row harness.
#ifndef Z32_TESTS_KERNELS_ISA_TABLES_H_
#define Z32_TESTS_KERNELS_ISA_TABLES_H_

#include <stdio.h>

#include <vector>

#include "frame/cpu.h"
#include "support/row_harness.h"

namespace z32test {

// C first, then every level whose sets the processor and the OS support, named from the list.
inline std::vector<IsaTable> RunnableIsaTables() {
  std::vector<IsaTable> tables;
  for (int level = 0; level < z32::kIsaLevels; ++level) {
    const uint32_t mask = z32::IsaLevelMask(level);
    if ((z32::SupportedIsa() & mask) == mask) {
      tables.push_back({z32::IsaLevelName(level), mask});
    } else {
      printf("level %s: not supported by this processor or its OS, its rows are not run\n",
             z32::IsaLevelName(level));
    }
  }
  return tables;
}

}  // namespace z32test

#endif  // Z32_TESTS_KERNELS_ISA_TABLES_H_

// Settings and copy floors shared by the rows of the benchmark program.
#include "timing.h"

#include <string.h>

namespace z32bench {

void TimeCopy(benchmark::State& state, uint8_t* to, const uint8_t* from, size_t bytes,
              size_t items) {
  for (auto _ : state) {
    memcpy(to, from, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b) {
  // Wall-clock time, also for the rate counters: threaded rows do their work on other threads.
  return b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace z32bench

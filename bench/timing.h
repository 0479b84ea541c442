// Settings and copy floors shared by the rows of the benchmark program.
#ifndef Z32_BENCH_TIMING_H_
#define Z32_BENCH_TIMING_H_

#include <benchmark/benchmark.h>
#include <stddef.h>
#include <stdint.h>

namespace z32bench {

// Every row's settings: times in microseconds. Repetitions and their medians are asked for on
// the command line and taken by the ratio script.
benchmark::internal::Benchmark* Configure(benchmark::internal::Benchmark* b);

// Time of the copy floors: memcpy of bytes from scratch into dst (the destination floor) or
// from src into scratch (the source floor).
void TimeCopy(benchmark::State& state, uint8_t* to, const uint8_t* from, size_t bytes,
              size_t items);

}  // namespace z32bench

#endif  // Z32_BENCH_TIMING_H_

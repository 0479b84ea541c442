// Row-by-row benchmarks of the pixel-run exports, with their copy floor and plain-loop peer.
#include "row_jobs.h"

#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_support.h"
#include "timing.h"

namespace z32bench {
namespace {

void TimeRows(benchmark::State& state, const RowJob& job, const RowFn& fn, uint8_t* dst,
              const uint8_t* src) {
  for (auto _ : state) {
    if (!RunRows(job, fn, dst, src)) {
      state.SkipWithError("a row call failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * job.pixels_per_row * job.rows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.dst_row_bytes * job.rows));
}

void BM_Ours(benchmark::State& state, const RowJob& job) {
  Workspace& ws = JobWorkspace(job);
  if (!ws.ok) {
    state.SkipWithError("a row call failed");
    return;
  }
  TimeRows(state, job, job.ours, ws.dst.data(), ws.src.data());
  if (!HoldsOurs(ws)) {
    state.SkipWithError("a repeated call gave other bytes");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
}

// Copies each destination row from a block of random bytes: the same rows, the same calls.
// A job that writes into its source copies the source rows into the scratch block instead.
void BM_Floor(benchmark::State& state, const RowJob& job) {
  Workspace& ws = JobWorkspace(job);
  const bool source = job.floor == RowFloor::kSource;
  const size_t bytes = source ? job.src_row_bytes : job.dst_row_bytes;
  RowJob copy = job;
  copy.src_row_bytes = bytes;
  copy.dst_row_bytes = bytes;
  TimeRows(
      state, copy,
      [bytes](uint8_t* d, const uint8_t* s) {
        memcpy(d, s, bytes);
        return true;
      },
      source ? ws.scratch.data() : ws.dst.data(), source ? ws.src.data() : ws.scratch.data());
}

void BM_Loop(benchmark::State& state, const RowJob& job) {
  Workspace& ws = JobWorkspace(job);
  // The loop stands in for what a caller would write by hand; it must do exactly our work.
  if (!ws.ok || !RunRows(job, job.loop, ws.dst.data(), ws.src.data()) || !HoldsOurs(ws)) {
    state.SkipWithError("the plain loop's result differs from ours");
    return;
  }
  TimeRows(state, job, job.loop, ws.dst.data(), ws.src.data());
}

}  // namespace

void RegisterRowJob(const RowJob& job, bool ours_only) {
  Configure(benchmark::RegisterBenchmark((job.name + "/ours").c_str(), BM_Ours, job));
  if (ours_only) return;
  if (job.floor != RowFloor::kNone) {
    Configure(benchmark::RegisterBenchmark((job.name + "/memcpy").c_str(), BM_Floor, job));
  }
  if (job.loop) {
    Configure(benchmark::RegisterBenchmark((job.name + "/loop").c_str(), BM_Loop, job));
  }
}

void RegisterMemRows(bool ours_only) {
  for (const RowJob& job : MemJobs()) RegisterRowJob(job, ours_only);
}

}  // namespace z32bench

// Row-by-row benchmarks of the pixel-run exports, with their copy floor and plain-loop peer.
#include "row_jobs.h"

#include <benchmark/benchmark.h>
#include <string.h>

#include "bench_support.h"

namespace z32bench {
namespace {

constexpr uint32_t kSourceSeed = 0x9E3779B9u;

// Runs fn over every row of the image once; false as soon as a row fails.
bool RunRows(const RowJob& job, const RowFn& fn, uint8_t* dst, const uint8_t* src) {
  for (int y = 0; y < job.rows; ++y) {
    if (!fn(dst + static_cast<size_t>(y) * job.dst_row_bytes,
            src + static_cast<size_t>(y) * job.src_row_bytes)) {
      return false;
    }
  }
  return true;
}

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

void BM_Ours(benchmark::State& state, RowJob job) {
  Buffer src(job.src_row_bytes * job.rows);
  Buffer dst(job.dst_row_bytes * job.rows);
  FillRandom(src.data(), src.size(), kSourceSeed);
  TimeRows(state, job, job.ours, dst.data(), src.data());
}

void BM_Floor(benchmark::State& state, RowJob job) {
  Buffer src(job.dst_row_bytes * job.rows);
  Buffer dst(job.dst_row_bytes * job.rows);
  FillRandom(src.data(), src.size(), kSourceSeed);
  const size_t bytes = job.dst_row_bytes;
  RowJob copy = job;
  copy.src_row_bytes = job.dst_row_bytes;
  TimeRows(
      state, copy,
      [bytes](uint8_t* d, const uint8_t* s) {
        memcpy(d, s, bytes);
        return true;
      },
      dst.data(), src.data());
}

void BM_Loop(benchmark::State& state, RowJob job) {
  Buffer src(job.src_row_bytes * job.rows);
  Buffer ours(job.dst_row_bytes * job.rows);
  Buffer dst(job.dst_row_bytes * job.rows);
  FillRandom(src.data(), src.size(), kSourceSeed);
  // The loop stands in for what a caller would write by hand; it must do exactly our work.
  if (!RunRows(job, job.ours, ours.data(), src.data()) ||
      !RunRows(job, job.loop, dst.data(), src.data()) ||
      memcmp(ours.data(), dst.data(), dst.size()) != 0) {
    state.SkipWithError("the plain loop's result differs from ours");
    return;
  }
  TimeRows(state, job, job.loop, dst.data(), src.data());
}

}  // namespace

void RegisterRowJob(const RowJob& job) {
  Configure(benchmark::RegisterBenchmark((job.name + "/ours").c_str(), BM_Ours, job));
  Configure(benchmark::RegisterBenchmark((job.name + "/memcpy").c_str(), BM_Floor, job));
  if (job.loop) {
    Configure(benchmark::RegisterBenchmark((job.name + "/loop").c_str(), BM_Loop, job));
  }
}

bool MakeRowJobReference(const RowJob& job, std::vector<uint8_t>* src, std::vector<uint8_t>* ours) {
  src->assign(job.src_row_bytes * job.rows, 0);
  ours->assign(job.dst_row_bytes * job.rows, 0);
  FillRandom(src->data(), src->size(), kSourceSeed);
  return RunRows(job, job.ours, ours->data(), src->data());
}

}  // namespace z32bench

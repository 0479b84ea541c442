// Resample over the exported API, the floor of copying its destination bytes, and the rows of
// every case in one place.
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "scale_cases.h"
#include "timing.h"
#include "z32misc.h"

namespace z32bench {

bool CheckPeerBytes(const ScaleCase& c, const uint8_t* peer_dst, std::string* error,
                    double* mean_diff) {
  const Workspace& ws = ScaleWorkspace(c);
  if (!ws.ok) {
    *error = "Resample failed on the reference picture";
    return false;
  }
  // Packed rows are compared bit by bit over whole bytes.
  const size_t count = c.code == Z32_DEPTH_MONO ? c.DstBytes() * 8 : c.DstPixels();
  const Difference d = Compare(c.code, ws.ours.data(), peer_dst, count);
  *mean_diff = d.mean;
  if (d.mean > kPeerMeanBound) {
    *error = "result differs from ours by " + std::to_string(d.mean) +
             " per channel on average: not the same task";
    return false;
  }
  return true;
}

bool CheckPeerResult(benchmark::State& state, const ScaleCase& c, const uint8_t* peer_dst) {
  std::string error;
  double mean = -1;
  const bool ok = CheckPeerBytes(c, peer_dst, &error, &mean);
  if (mean >= 0) state.counters["mean_diff"] = mean;
  if (!ok) state.SkipWithError(error.c_str());
  return ok;
}

namespace {

// A function-local static is built on first use, so peers that register from static initialisers
// in other source files find it ready in whatever order those run.
std::vector<ScalePeer>& Peers() {
  static std::vector<ScalePeer> peers;
  return peers;
}

void BM_ResampleOurs(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  if (!ws.ok) {
    state.SkipWithError("Resample failed");
    return;
  }
  for (auto _ : state) {
    if (Resample(c.code, ws.src.data(), c.src_width, c.src_height, ws.dst.data(), c.dst_width,
                 c.dst_height, c.method) != 1) {
      state.SkipWithError("Resample failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  if (UpperVectorHalvesInUse()) {
    state.SkipWithError("Resample left the upper halves of the vector registers in use");
    return;
  }
  if (!HoldsOurs(ws)) {
    state.SkipWithError("Resample gave another result on a repeated call");
    return;
  }
  state.counters["fingerprint"] = Fingerprint(ws.ours.data(), ws.ours.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

// The least any scaler must do: write every destination byte once.
void BM_ResampleFloor(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  TimeCopy(state, ws.dst.data(), ws.scratch.data(), c.DstBytes(), c.DstPixels());
}

// Whether a case reads more source than it writes on either axis: a shrink, whose copy floor
// can sit below what reading its source costs.
bool Shrinks(const ScaleCase& c) {
  return c.dst_width < c.src_width || c.dst_height < c.src_height;
}

// The source rows a call samples, each once: for nearest neighbour the row at each destination
// row's centre, for bilinear the two rows around it.
std::vector<const uint8_t*> SampledRows(const ScaleCase& c, const uint8_t* src) {
  const size_t row_bytes = RowBytes(c.code, c.src_width);
  std::vector<bool> sampled(static_cast<size_t>(c.src_height), false);
  for (int y = 0; y < c.dst_height; ++y) {
    const double at = (y + 0.5) * c.src_height / c.dst_height;
    if (c.method == Z32_METHOD_BILINEAR) {
      const int below = at < 0.5 ? 0 : static_cast<int>(at - 0.5);
      sampled[static_cast<size_t>(below)] = true;
      if (below + 1 < c.src_height) sampled[static_cast<size_t>(below) + 1] = true;
    } else {
      const int row = static_cast<int>(at);
      sampled[static_cast<size_t>(row < c.src_height ? row : c.src_height - 1)] = true;
    }
  }
  std::vector<const uint8_t*> rows;
  for (size_t y = 0; y < sampled.size(); ++y) {
    if (sampled[y]) rows.push_back(src + y * row_bytes);
  }
  return rows;
}

// The least memory traffic of any sampler of the rows: one load per 64-byte line of each, and
// nothing written.
void ReadLines(const std::vector<const uint8_t*>& rows, size_t row_bytes) {
  uint64_t sum = 0;
  for (const uint8_t* row : rows) {
    for (size_t at = 0; at < row_bytes; at += 64) sum += row[at];
  }
  benchmark::DoNotOptimize(sum);
}

// That floor over the source rows a call samples.
void BM_ResampleLines(benchmark::State& state, ScaleCase c) {
  Workspace& ws = ScaleWorkspace(c);
  const std::vector<const uint8_t*> rows = SampledRows(c, ws.src.data());
  const size_t row_bytes = RowBytes(c.code, c.src_width);
  for (auto _ : state) ReadLines(rows, row_bytes);
  state.counters["rows"] = static_cast<double>(rows.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

void BM_Peer(benchmark::State& state, ScaleCase c, ScaleOpen open) {
  std::string error;
  double mean = -1;
  const ScaleCall call = open(c, &error, &mean);
  if (mean >= 0) state.counters["mean_diff"] = mean;
  if (!call) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    call();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
}

// One contender of the interleaved rounds: its row name, its call, and the time of each call.
struct Contender {
  std::string who;
  ScaleCall call;
  std::string error;
  std::vector<double> seconds;
  std::vector<long> faults;  // page faults of each call
};

// Page faults of this process so far: a call that maps fresh memory pays for each of its pages.
long PageFaults() {
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : 0;
}

// JSON strings here are row names and messages of our own, which hold no quote or backslash.
void PrintEntry(FILE* out, bool* first, const std::string& name, const std::string& fields) {
  fprintf(out, "%s  {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", %s}",
          *first ? "" : ",\n", name.c_str(), name.c_str(), fields.c_str());
  *first = false;
}

}  // namespace

bool AddScalePeer(const std::string& who, ScaleOpen open, ScaleAccepts accepts) {
  Peers().push_back(ScalePeer{who, open, accepts});
  return true;
}

bool RunInterleaved(const std::string& filter, int rounds, FILE* out) {
  const std::regex pattern(filter);
  bool all_ok = true;
  bool first = true;
  fprintf(out,
          "{\"context\": {\"program\": \"z32misc_bench --interleaved\"},\n \"benchmarks\": [\n");
  for (const ScaleCase& c : ScaleCases()) {
    const std::string name = ScaleCaseName(c);
    if (!std::regex_search(name + "/", pattern)) continue;
    Workspace& ws = ScaleWorkspace(c);
    std::vector<Contender> contenders;
    contenders.push_back(Contender{"ours",
                                   [&ws, &c] {
                                     return Resample(c.code, ws.src.data(), c.src_width,
                                                     c.src_height, ws.dst.data(), c.dst_width,
                                                     c.dst_height, c.method) == 1;
                                   },
                                   ws.ok ? "" : "Resample failed",
                                   {},
                                   {}});
    contenders.push_back(Contender{"memcpy",
                                   [&ws, &c] {
                                     memcpy(ws.dst.data(), ws.scratch.data(), c.DstBytes());
                                     return true;
                                   },
                                   "",
                                   {},
                                   {}});
    if (Shrinks(c)) {
      contenders.push_back(Contender{
          "lines",
          [rows = SampledRows(c, ws.src.data()), row_bytes = RowBytes(c.code, c.src_width)] {
            ReadLines(rows, row_bytes);
            return true;
          },
          "",
          {},
          {}});
    }
    for (const ScalePeer& p : Peers()) {
      if (p.accepts && !p.accepts(c)) continue;
      Contender peer{p.who, nullptr, "", {}, {}};
      double mean = -1;
      peer.call = p.open(c, &peer.error, &mean);
      contenders.push_back(std::move(peer));
    }
    bool ours_held = true;
    const size_t n = contenders.size();
    for (int r = 0; r < rounds; ++r) {
      for (size_t i = 0; i < n; ++i) {
        Contender& who = contenders[(i + static_cast<size_t>(r)) % n];
        if (!who.error.empty()) continue;
        const long faults = PageFaults();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = who.call();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        who.faults.push_back(PageFaults() - faults);
        if (!ok) {
          who.error = "the call failed";
          continue;
        }
        who.seconds.push_back(took.count());
        // Our bytes are checked after every call of ours, outside its time.
        if (who.who == "ours" && !HoldsOurs(ws)) ours_held = false;
      }
    }
    if (!ours_held) contenders[0].error = "Resample gave another result on a repeated call";
    const std::string fingerprint = std::to_string(Fingerprint(ws.ours.data(), ws.ours.size()));
    for (const Contender& who : contenders) {
      const std::string row = name + "/" + who.who;
      if (!who.error.empty()) {
        PrintEntry(out, &first, row,
                   "\"error_occurred\": true, \"error_message\": \"" + who.error + "\"");
        all_ok = all_ok && who.who != "ours";
        continue;
      }
      for (size_t i = 0; i < who.seconds.size(); ++i) {
        const double seconds = who.seconds[i];
        char fields[256];
        snprintf(fields, sizeof fields,
                 "\"iterations\": 1, \"real_time\": %.6f, \"time_unit\": \"us\", "
                 "\"items_per_second\": %.6e, \"page_faults\": %ld",
                 seconds * 1e6, static_cast<double>(c.DstPixels()) / seconds, who.faults[i]);
        std::string line = fields;
        if (who.who == "ours") line += ", \"fingerprint\": " + fingerprint;
        PrintEntry(out, &first, row, line);
      }
    }
    fprintf(stderr, "%s: %zu contenders, %d rounds\n", name.c_str(), n, rounds);
  }
  fprintf(out, "\n]}\n");
  return all_ok;
}

void RegisterScaleRows(bool ours_only) {
  for (const ScaleCase& c : ScaleCases()) {
    const std::string name = ScaleCaseName(c);
    Configure(benchmark::RegisterBenchmark((name + "/ours").c_str(), BM_ResampleOurs, c));
    if (ours_only) continue;
    Configure(benchmark::RegisterBenchmark((name + "/memcpy").c_str(), BM_ResampleFloor, c));
    if (Shrinks(c)) {
      Configure(benchmark::RegisterBenchmark((name + "/lines").c_str(), BM_ResampleLines, c));
    }
    for (const ScalePeer& p : Peers()) {
      if (p.accepts && !p.accepts(c)) continue;
      Configure(benchmark::RegisterBenchmark((name + "/" + p.who).c_str(), BM_Peer, c, p.open));
    }
  }
}

}  // namespace z32bench

// The thread-count rows: ours under Z32MISC_THREADS, threaded peers at the same counts, and a
// copy floor split over as many threads.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "scale_cases.h"
#include "timing.h"
#include "z32misc.h"

namespace z32bench {
namespace {

struct ThreadedPeer {
  std::string who;
  ThreadedScaleRun run;
};

std::vector<ThreadedPeer>& ThreadedPeers() {
  static std::vector<ThreadedPeer> peers;
  return peers;
}

const std::vector<ScaleCase>& ThreadCases() {
  static const std::vector<ScaleCase> cases = {
      {"threads", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24, 1920, 1080, 2560, 1440},
      // 99.5 MB written: the write bandwidth limits every contender here.
      {"threads", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24, 3840, 2160, 7680, 4320},
      {"threads", Z32_METHOD_BILINEAR, Z32_DEPTH_GRAY, 1920, 1080, 3840, 2160},
      // A small call, which should stay on the caller's thread.
      {"threads", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24, 160, 120, 320, 240},
      // Calls just above the sizes where the library starts sharing out rows: 4 MiB written by
      // nearest neighbour, 1 MiB by bilinear.
      {"threads", Z32_METHOD_NEAREST, Z32_DEPTH_GRAY, 1024, 768, 2048, 2100},
      {"threads", Z32_METHOD_BILINEAR, Z32_DEPTH_RGB24, 320, 240, 700, 560},
  };
  return cases;
}

// Copies a block in as many equal bands as there are members, the caller being one of them.
// The other members spin briefly between copies and then sleep, so that back-to-back copies
// cost no thread start and rarely a wake-up, while a busy machine's other work keeps its cores.
class CopyTeam {
 public:
  explicit CopyTeam(int members) : members_(members) {
    for (int i = 1; i < members; ++i) workers_.emplace_back([this, i] { Work(i); });
  }
  ~CopyTeam() {
    stop_.store(true);
    Start();
    for (std::thread& t : workers_) t.join();
  }
  CopyTeam(const CopyTeam&) = delete;
  CopyTeam& operator=(const CopyTeam&) = delete;

  void Copy(uint8_t* to, const uint8_t* from, size_t bytes) {
    to_ = to;
    from_ = from;
    bytes_ = bytes;
    pending_.store(members_ - 1, std::memory_order_relaxed);
    Start();
    Band(0);
    int left = pending_.load(std::memory_order_acquire);
    for (int spins = 0; left != 0; ++spins) {
      if (spins < kSpins) {
        Pause();
      } else {
        pending_.wait(left, std::memory_order_acquire);
      }
      left = pending_.load(std::memory_order_acquire);
    }
  }

 private:
  static constexpr int kSpins = 1 << 12;

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // A new generation releases the members, with the block's settings written before it.
  void Start() {
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
  }

  void Work(int index) {
    uint32_t seen = 0;
    for (;;) {
      for (int spins = 0; generation_.load(std::memory_order_acquire) == seen; ++spins) {
        if (spins < kSpins) {
          Pause();
        } else {
          generation_.wait(seen, std::memory_order_acquire);
        }
      }
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load()) return;
      Band(index);
      if (pending_.fetch_sub(1, std::memory_order_release) == 1) pending_.notify_one();
    }
  }

  // Bands start on cache lines, so that no two members write one line.
  void Band(int index) {
    const size_t per = (bytes_ / static_cast<size_t>(members_) + 63) & ~size_t{63};
    const size_t begin = std::min(bytes_, per * static_cast<size_t>(index));
    const size_t end = std::min(bytes_, begin + per);
    memcpy(to_ + begin, from_ + begin, end - begin);
  }

  const int members_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> pending_{0};
  std::atomic<bool> stop_{false};
  uint8_t* to_ = nullptr;
  const uint8_t* from_ = nullptr;
  size_t bytes_ = 0;
  std::vector<std::thread> workers_;
};

// Ours with the thread count the library read at load, which must be the row's own.
void BM_OursThreads(benchmark::State& state, ScaleCase c, int threads) {
  const char* setting = getenv("Z32MISC_THREADS");
  if (setting ? atoi(setting) != threads : threads != 1) {
    state.SkipWithError("Z32MISC_THREADS does not give this row's thread count");
    return;
  }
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

void BM_FloorThreads(benchmark::State& state, ScaleCase c, int threads) {
  Workspace& ws = ScaleWorkspace(c);
  CopyTeam team(threads);
  for (auto _ : state) {
    team.Copy(ws.dst.data(), ws.scratch.data(), c.DstBytes());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.DstPixels()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.DstBytes()));
}

void BM_PeerThreads(benchmark::State& state, ScaleCase c, ThreadedScaleRun run, int threads) {
  run(state, c, threads);
}

}  // namespace

bool AddThreadedScalePeer(const std::string& who, ThreadedScaleRun run) {
  ThreadedPeers().push_back(ThreadedPeer{who, run});
  return true;
}

void RegisterThreadRows(int threads, const std::string& who) {
  const std::regex pick(who);
  const std::string suffix = threads > 0 ? "_t" + std::to_string(threads) : "_default";
  for (const ScaleCase& c : ThreadCases()) {
    const std::string name = ScaleCaseName(c) + "/";
    if (threads > 0 && std::regex_match("ours", pick)) {
      Configure(benchmark::RegisterBenchmark((name + "ours" + suffix).c_str(), BM_OursThreads, c,
                                             threads));
    }
    if (threads > 0 && std::regex_match("memcpy", pick)) {
      Configure(benchmark::RegisterBenchmark((name + "memcpy" + suffix).c_str(), BM_FloorThreads, c,
                                             threads));
    }
    for (const ThreadedPeer& p : ThreadedPeers()) {
      if (!std::regex_match(p.who, pick)) continue;
      Configure(benchmark::RegisterBenchmark((name + p.who + suffix).c_str(), BM_PeerThreads, c,
                                             p.run, threads));
    }
  }
}

}  // namespace z32bench

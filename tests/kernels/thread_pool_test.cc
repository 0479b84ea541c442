// The thread setting, and the pool's bands: each run once, slots never shared, callers at once.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/thread_pool.h"

namespace {

using z32::ParseThreadSetting;

TEST(ThreadPoolTest, SettingGivesTheThreadCount) {
  struct Case {
    const char* setting;
    int processors;
    int threads;
  };
  const Case cases[] = {
      {nullptr, 8, 1}, {"1", 8, 1},    {"2", 8, 2},      {"7", 2, 7},
      {"007", 8, 7},   {"64", 8, 64},  {"65", 8, 64},    {"99999999999", 8, 64},
      {"0", 8, 8},     {"0", 40, 16},  {"auto", 12, 12}, {"AUTO", 40, 16},
      {"Auto", 0, 1},  {"", 8, 1},     {" 2", 8, 1},     {"2 ", 8, 1},
      {"+2", 8, 1},    {"-1", 8, 1},   {"2x", 8, 1},     {"autox", 8, 1},
      {"aut", 8, 1},   {"0x10", 8, 1}, {"1.5", 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " on " +
                 std::to_string(c.processors) + " processors");
    EXPECT_EQ(c.threads, ParseThreadSetting(c.setting, c.processors));
  }
}

// Run once more by ctest with Z32MISC_THREADS set: the limit is the variable's, read at load.
// ctest also names the value as --z32-expect-threads=N, so a runner that dropped the variable
// fails here.
TEST(ThreadPoolTest, LimitFollowsTheEnvironment) {
  const std::string flag = "--z32-expect-threads=";
  for (const std::string& arg : testing::internal::GetArgvs()) {
    if (arg.rfind(flag, 0) == 0) {
      ASSERT_NE(nullptr, getenv("Z32MISC_THREADS")) << "Z32MISC_THREADS did not reach the program";
      EXPECT_EQ(arg.substr(flag.size()), getenv("Z32MISC_THREADS"));
      EXPECT_EQ(atoi(arg.substr(flag.size()).c_str()), z32::ThreadLimit());
    }
  }
  // Unset, every call stays on its caller's thread.
  if (!getenv("Z32MISC_THREADS")) {
    EXPECT_EQ(1, z32::ThreadLimit());
  }
  EXPECT_GE(z32::ProcessorCount(), 1);
}

TEST(ThreadPoolTest, SmallWorkStaysOnOneThread) {
  const int limit = z32::ThreadLimit();
  struct Case {
    size_t bytes;
    int rows;
    size_t per_thread;
    int threads;
  };
  const size_t unit = z32::kBilinearBytesPerThread;
  const size_t copy = z32::kCopyBytesPerThread;
  const auto capped = [limit](int n) { return limit < 2 ? 1 : (n < limit ? n : limit); };
  const Case cases[] = {
      {0, 100, unit, 1},
      {2 * unit - 1, 100, unit, 1},
      {2 * unit, 100, unit, capped(2)},
      {7 * unit + 5, 100, unit, capped(7)},
      {2 * copy - 1, 100, copy, 1},
      {3 * copy, 100, copy, capped(3)},
      {1000 * unit, 1, unit, 1},
      {1000 * unit, 3, unit, capped(3)},
      {1000 * unit, 100, 0, 1},
      {static_cast<size_t>(-1), 1000, unit, capped(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes in " + std::to_string(c.rows) + " rows, " +
                 std::to_string(c.per_thread) + " per thread");
    EXPECT_EQ(c.threads, z32::ThreadsForWork(c.bytes, c.rows, c.per_thread));
  }
}

struct Record {
  std::vector<std::atomic<int>> runs;
  std::vector<std::atomic<int>> slot_busy;
  std::atomic<int> bad_slot{0};
  int threads = 0;
  Record(int bands, int slots) : runs(bands), slot_busy(slots) {}
};

void CountBand(void* context, int band, int slot) {
  Record& r = *static_cast<Record*>(context);
  if (slot < 0 || slot >= static_cast<int>(r.slot_busy.size())) {
    ++r.bad_slot;
    return;
  }
  // Two bands in one slot at once would share its working memory.
  if (r.slot_busy[slot].exchange(1) != 0) ++r.bad_slot;
  ++r.runs[band];
  std::this_thread::yield();
  r.slot_busy[slot].store(0);
}

// Every band runs exactly once, in a slot below the thread count, one band per slot at a time,
// with band counts below, at and above the thread count.
TEST(ThreadPoolTest, EveryBandRunsOnceInItsOwnSlot) {
  for (int threads : {1, 2, 3, 7, 16}) {
    for (int bands : {1, 2, 5, 7, 64, 301}) {
      SCOPED_TRACE(std::to_string(bands) + " bands on " + std::to_string(threads) + " threads");
      int slots = threads < z32::ThreadLimit() ? threads : z32::ThreadLimit();
      if (slots > bands) slots = bands;
      if (slots < 1) slots = 1;
      Record r(bands, slots);
      z32::RunBands(bands, threads, CountBand, &r);
      EXPECT_EQ(0, r.bad_slot.load());
      for (int b = 0; b < bands; ++b) ASSERT_EQ(1, r.runs[b].load()) << "band " << b;
    }
  }
}

struct SetupRecord {
  int pieces;
  bool finish;
  std::vector<std::atomic<int>> piece_runs;
  std::vector<std::atomic<int>> band_runs;
  std::atomic<int> pieces_done{0};
  std::atomic<int> finishes{0};
  std::atomic<int> out_of_order{0};
  SetupRecord(int pieces_, bool finish_, int bands)
      : pieces(pieces_), finish(finish_), piece_runs(pieces_), band_runs(bands) {}
};

void SetupPiece(void* context, int piece) {
  SetupRecord& r = *static_cast<SetupRecord*>(context);
  if (r.finishes.load() != 0) ++r.out_of_order;
  ++r.piece_runs[piece];
  std::this_thread::yield();
  ++r.pieces_done;
}

void SetupFinish(void* context) {
  SetupRecord& r = *static_cast<SetupRecord*>(context);
  if (r.pieces_done.load() != r.pieces) ++r.out_of_order;
  ++r.finishes;
}

void SetupBand(void* context, int band, int) {
  SetupRecord& r = *static_cast<SetupRecord*>(context);
  if (r.finishes.load() != (r.finish ? 1 : 0) || r.pieces_done.load() != r.pieces) ++r.out_of_order;
  ++r.band_runs[band];
}

// A setup's pieces each run once, its finishing step once after the last of them, and every band
// after that: with no piece, one piece, fewer and more pieces than threads, with and without a
// finishing step.
TEST(ThreadPoolTest, SetupRunsWholeBeforeAnyBand) {
  for (int threads : {1, 2, 3, 7, 16}) {
    for (int pieces : {0, 1, 2, 7, 40}) {
      for (int bands : {1, 5, 64}) {
        for (bool finish : {true, false}) {
          SCOPED_TRACE(std::to_string(pieces) + " pieces, " + std::to_string(bands) + " bands on " +
                       std::to_string(threads) + " threads" + (finish ? "" : ", no finish"));
          SetupRecord r(pieces, finish, bands);
          const z32::BandSetup setup{pieces, SetupPiece, finish ? SetupFinish : nullptr};
          z32::RunBands(bands, threads, SetupBand, &r, &setup);
          EXPECT_EQ(0, r.out_of_order.load());
          EXPECT_EQ(finish ? 1 : 0, r.finishes.load());
          for (int p = 0; p < pieces; ++p) ASSERT_EQ(1, r.piece_runs[p].load()) << "piece " << p;
          for (int b = 0; b < bands; ++b) ASSERT_EQ(1, r.band_runs[b].load()) << "band " << b;
        }
      }
    }
  }
}

// Row bands are contiguous, in order of band, and cover every row once, uneven or of one row,
// also when more bands than the threads' share are asked for (up to one band per row).
TEST(ThreadPoolTest, RowBandsCoverEveryRowOnce) {
  for (int threads : {1, 2, 3, 7}) {
    for (int rows : {1, 2, 3, 6, 7, 29, 1000}) {
      for (int min_bands : {0, 100, 5000}) {
        SCOPED_TRACE(std::to_string(rows) + " rows on " + std::to_string(threads) +
                     " threads, at least " + std::to_string(min_bands) + " bands");
        std::vector<std::atomic<int>> seen(rows);
        std::atomic<int> empty{0};
        std::atomic<int> bands{0};
        z32::ForEachRowBand(
            rows, threads,
            [&](int y_begin, int y_end, int) {
              ++bands;
              if (y_begin >= y_end) ++empty;
              for (int y = y_begin; y < y_end; ++y) ++seen[y];
            },
            min_bands);
        EXPECT_EQ(0, empty.load());
        for (int y = 0; y < rows; ++y) ASSERT_EQ(1, seen[y].load()) << "row " << y;
        EXPECT_LE(bands.load(), rows);
        if (threads > 1) {
          EXPECT_GE(bands.load(), std::min(rows, min_bands));
        }
      }
    }
  }
}

// Callers on many threads at once share the pool: each gets all of its own bands and only
// those, while the others' batches are running.
TEST(ThreadPoolTest, CallersAtOnceEachGetTheirOwnBands) {
  constexpr int kCallers = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds; ++round) {
        const int bands = 1 + (t * 7 + round * 3) % 40;
        const int threads = 2 + (t + round) % 6;
        Record r(bands, threads);
        z32::RunBands(bands, threads, CountBand, &r);
        if (r.bad_slot.load() != 0) ++failures;
        for (int b = 0; b < bands; ++b) {
          if (r.runs[b].load() != 1) ++failures;
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(0, failures.load());
}

// Stopping the pool just after a call, while its workers still spin for more work, ends every
// one of them (on Windows it does nothing), and later calls still run every band once. Last in
// the file: the pool stays stopped for the rest of the process.
TEST(ThreadPoolTest, StopEndsWorkersSpinningForWork) {
  const int limit = z32::ThreadLimit();
  if (limit < 2) GTEST_SKIP() << "run by ctest with Z32MISC_THREADS set";
  Record before(64, limit);
  z32::RunBands(64, limit, CountBand, &before);
  std::atomic<bool> stopped{false};
  std::thread watchdog([&stopped] {
    for (int i = 0; i < 300 && !stopped.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!stopped.load()) {
      fprintf(stderr, "StopThreadPool did not return within 30 s: a worker missed the stop\n");
      fflush(stderr);
      _Exit(1);
    }
  });
  z32::StopThreadPool();
  stopped.store(true);
  watchdog.join();
  Record after(16, limit);
  z32::RunBands(16, limit, CountBand, &after);
  EXPECT_EQ(0, after.bad_slot.load());
  for (int b = 0; b < 16; ++b) ASSERT_EQ(1, after.runs[b].load()) << "band " << b;
}

}  // namespace

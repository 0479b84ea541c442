// Resample from many threads at once, each call large enough to be shared out in bands when
// Z32MISC_THREADS asks for threads: every result is the one the call gives alone.
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "z32misc.h"
#ifndef _WIN32
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "z32win_testing.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Call {
  int code, method, sw, sh, dw, dh;
};

size_t ImageBytes(int code, int width, int height) {
  const size_t row = code == Z32_DEPTH_MONO ? (static_cast<size_t>(width) + 7) / 8
                                            : static_cast<size_t>(width) * (code / 8);
  return row * static_cast<size_t>(height);
}

TEST(ParallelResample, CallersAtOnceGetTheBytesOfOneCallAlone) {
#ifndef _WIN32
  const int blocks_before = Z32WinLiveGlobalBlocks();
#endif
  const Call calls[] = {
      {Z32_DEPTH_RGB24, Z32_METHOD_BILINEAR, 320, 180, 1280, 721},
      {Z32_DEPTH_RGB24, Z32_METHOD_NEAREST, 640, 360, 2000, 1001},
      {Z32_DEPTH_GRAY, Z32_METHOD_BILINEAR, 500, 300, 1600, 801},
      {Z32_DEPTH_555, Z32_METHOD_BILINEAR, 1200, 900, 1200, 901},
      {Z32_DEPTH_RGB32, Z32_METHOD_BILINEAR, 900, 600, 1000, 620},
      {Z32_DEPTH_MONO, Z32_METHOD_NEAREST, 1000, 700, 1500, 1050},
  };
  constexpr int kCalls = sizeof calls / sizeof calls[0];
  std::mt19937 rng(99);
  std::vector<Bytes> sources, expected;
  for (const Call& c : calls) {
    Bytes src(ImageBytes(c.code, c.sw, c.sh));
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    Bytes dst(ImageBytes(c.code, c.dw, c.dh));
    ASSERT_EQ(1, Resample(c.code, src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.method));
    sources.push_back(std::move(src));
    expected.push_back(std::move(dst));
  }

  constexpr int kCallers = 6;
  constexpr int kRounds = 6;
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const int i = (t + round) % kCalls;
        const Call& c = calls[i];
        // Each caller writes a buffer of its own, prefilled so that a skipped band shows.
        Bytes dst(expected[i].size(), static_cast<uint8_t>(0x11 * t + round));
        const int result =
            Resample(c.code, sources[i].data(), c.sw, c.sh, dst.data(), c.dw, c.dh, c.method);
        if (result != 1 || dst != expected[i]) ++wrong;
      }
    });
  }
  go = true;
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(0, wrong.load());
#ifndef _WIN32
  EXPECT_EQ(blocks_before, Z32WinLiveGlobalBlocks());
#endif
}

#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// Threads that a process runs besides the calling one, from /proc.
int OtherThreads() {
  int count = -1;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// A child forked after the pool started has none of its parent's workers: its calls still give
// the same bytes, and start workers of its own when threads are asked for. (The thread
// sanitizer cannot start threads in such a child, so this is left out there.)
TEST(ParallelResample, ForkedChildStartsWorkersOfItsOwn) {
  const int sw = 640, sh = 360, dw = 1280, dh = 721;
  Bytes src(static_cast<size_t>(sw) * sh * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  Bytes want(static_cast<size_t>(dw) * dh * 3);
  ASSERT_EQ(1, Resample(Z32_DEPTH_RGB24, src.data(), sw, sh, want.data(), dw, dh, 2));
  const char* setting = getenv("Z32MISC_THREADS");
  const bool threaded = setting && atoi(setting) > 1;
  for (int round = 0; round < 4; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Bytes dst(want.size());
      for (int i = 0; i < 3; ++i) {
        if (Resample(Z32_DEPTH_RGB24, src.data(), sw, sh, dst.data(), dw, dh, 2) != 1 ||
            dst != want) {
          _exit(1);
        }
      }
      _exit(threaded && OtherThreads() < 1 ? 2 : 0);
    }
    int status = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 3000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_EQ(child, done) << "round " << round << ": the child did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
    EXPECT_NE(1, WEXITSTATUS(status)) << "round " << round << ": other bytes";
    EXPECT_NE(2, WEXITSTATUS(status)) << "round " << round << ": no worker started";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "round " << round;
  }
}
#endif

}  // namespace

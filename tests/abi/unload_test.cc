// The library loaded and unloaded in a loop while calls that use worker threads run, and a
// process that exits while such a call runs: no hang, no fault, the bytes of one thread.
// ctest runs these alone, with Z32MISC_THREADS set; without it they have nothing to show.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "z32misc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using ResampleFn = int(Z32_API*)(int, const unsigned char*, int, int, unsigned char*, int, int,
                                 int);

// Large enough to be shared out in bands: 24-bit 400 x 300 to 800 x 450.
constexpr int kSw = 400, kSh = 300, kDw = 800, kDh = 450;

#ifdef _WIN32
using Handle = HMODULE;
Handle Load() {
  return LoadLibraryA("Z32MISC.dll");
}
void Unload(Handle h) {
  FreeLibrary(h);
}
ResampleFn Find(Handle h) {
  return reinterpret_cast<ResampleFn>(reinterpret_cast<void*>(GetProcAddress(h, "Resample")));
}
bool Loaded() {
  return GetModuleHandleA("Z32MISC.dll") != nullptr;
}
void SetThreads(const char* value) {
  _putenv_s("Z32MISC_THREADS", value);
}
#else
using Handle = void*;
Handle Load() {
  return dlopen(Z32_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
}
void Unload(Handle h) {
  dlclose(h);
}
ResampleFn Find(Handle h) {
  return reinterpret_cast<ResampleFn>(dlsym(h, "Resample"));
}
bool Loaded() {
  void* h = dlopen(Z32_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}
void SetThreads(const char* value) {
  setenv("Z32MISC_THREADS", value, 1);
}
#endif

// Waits, up to a generous bound, until the library is no longer loaded: on Windows the workers
// hold it until they have been idle a while.
bool WaitUntilUnloaded() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Loaded()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Bytes Source() {
  Bytes src(static_cast<size_t>(kSw) * kSh * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return src;
}

// The loader runs the library's start-up and shut-down under a lock of its own, which the race
// detector cannot see; holding one of the test's around loading and unloading shows it that
// order. The calls themselves overlap freely.
std::mutex loader_order;

// One load, one call, one unload; the bytes the call wrote, or none when a step failed.
Bytes LoadCallUnload(const Bytes& src, int method) {
  Handle h;
  {
    std::lock_guard<std::mutex> hold(loader_order);
    h = Load();
  }
  if (!h) return {};
  Bytes dst(static_cast<size_t>(kDw) * kDh * 3);
  ResampleFn resample = Find(h);
  const int result =
      resample ? resample(Z32_DEPTH_RGB24, src.data(), kSw, kSh, dst.data(), kDw, kDh, method) : 0;
  {
    std::lock_guard<std::mutex> hold(loader_order);
    Unload(h);
  }
  return result == 1 ? dst : Bytes{};
}

TEST(Unload, LoadCallAndFreeInALoopWhileOtherCallsRun) {
  const char* threads = getenv("Z32MISC_THREADS");
  if (!threads) GTEST_SKIP() << "run by ctest with Z32MISC_THREADS set";
  const std::string asked = threads;
  ASSERT_FALSE(Loaded()) << "the library must not be loaded before the loop";
  const Bytes src = Source();

  // The reference: a fresh load with one thread, then the variable as ctest set it again.
  SetThreads("1");
  Bytes want[2] = {LoadCallUnload(src, Z32_METHOD_NEAREST),
                   LoadCallUnload(src, Z32_METHOD_BILINEAR)};
  ASSERT_FALSE(want[0].empty());
  ASSERT_FALSE(want[1].empty());
  ASSERT_TRUE(WaitUntilUnloaded());
  SetThreads(asked.c_str());

  // Another thread loads, calls and frees too, all the time.
  std::atomic<bool> stop{false};
  std::atomic<int> other_wrong{0}, other_calls{0};
  std::thread other([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (LoadCallUnload(src, i % 2 ? Z32_METHOD_BILINEAR : Z32_METHOD_NEAREST) != want[i % 2]) {
        ++other_wrong;
      }
      ++other_calls;
    }
  });
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(LoadCallUnload(src, Z32_METHOD_BILINEAR - i % 2) == want[1 - i % 2])
        << "round " << i;
  }
  stop = true;
  other.join();
  EXPECT_EQ(0, other_wrong.load());
  EXPECT_GT(other_calls.load(), 0);

  // With nobody else holding it the library goes away, workers and all, and comes back whole,
  // a few times over.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(WaitUntilUnloaded()) << "round " << i;
    ASSERT_TRUE(LoadCallUnload(src, Z32_METHOD_BILINEAR) == want[1]) << "round " << i;
  }
  EXPECT_TRUE(WaitUntilUnloaded());
}

// The child's part: calls with threads run on a thread of its own while the main thread ends
// the process.
[[noreturn]] void ExitWhileCallsRun() {
  Handle h = Load();
  ResampleFn resample = h ? Find(h) : nullptr;
  if (!resample) _exit(3);
  // Never freed: the calling thread goes on using both buffers while the process ends.
  const Bytes* src = new Bytes(Source());
  Bytes* dst = new Bytes(static_cast<size_t>(kDw) * kDh * 3);
  std::thread([resample, src, dst] {
    for (;;) resample(Z32_DEPTH_RGB24, src->data(), kSw, kSh, dst->data(), kDw, kDh, 2);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  exit(0);
}

TEST(Unload, ProcessExitsWhileACallRuns) {
  if (!getenv("Z32MISC_THREADS")) GTEST_SKIP() << "run by ctest with Z32MISC_THREADS set";
#ifdef _WIN32
  const std::string flag = "--z32-exit-child";
  for (const std::string& arg : testing::internal::GetArgvs()) {
    if (arg == flag) ExitWhileCallsRun();
  }
  char self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  std::string command =
      std::string("\"") + self + "\" --gtest_filter=Unload.ProcessExitsWhileACallRuns " + flag;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 9);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(WAIT_OBJECT_0, waited) << "the process did not end";
  EXPECT_EQ(0u, code);
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ExitWhileCallsRun();
  int status = 0;
  pid_t done = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_EQ(child, done) << "the process did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
#endif
}

}  // namespace

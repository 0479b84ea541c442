// Shared pieces of the fuzz targets: an input reader, exact-size buffers, a checksum sink, the
// report and leak checks, and allocation failures on demand where the platform layer offers them.
#ifndef Z32_FUZZ_FUZZ_SUPPORT_H_
#define Z32_FUZZ_FUZZ_SUPPORT_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "z32comm_recorder.h"
#include "z32misc.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "z32win_testing.h"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z32_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define Z32_FUZZ_ASAN 1
#endif

#ifndef Z32_FUZZ_ASAN
#include "support/guarded_buffer.h"
#endif

namespace z32fuzz {

// ---- Scratch files and folders ----
//
// A target that needs the file system makes its files and folders in the temporary directory,
// each named after its prefix and the process id: PREFIX<pid>-<rest>. It removes them after
// each input and when a check fails, and before making its own it removes those of processes
// that are no longer running, left by a run that a sanitizer report, a timeout or a signal
// ended where no clean-up can run.

inline long ProcessId() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// False only when no process of that id is running; a process of another user counts as
// running.
inline bool ProcessRunning(long pid) {
  if (pid <= 0) return false;
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

inline std::filesystem::path ScratchDirectory() {
  std::error_code e;
  std::filesystem::path dir = std::filesystem::temp_directory_path(e);
  return e ? std::filesystem::path() : dir;
}

// This process's scratch name for prefix and rest: PREFIX<pid>-<rest> in the temporary
// directory; empty when there is none.
inline std::filesystem::path ScratchPath(const std::string& prefix, const std::string& rest) {
  std::filesystem::path dir = ScratchDirectory();
  if (dir.empty()) return dir;
  return dir / (prefix + std::to_string(ProcessId()) + "-" + rest);
}

// Removes every PREFIX<pid>-... of the temporary directory whose process is gone, and those
// named after this process, left by an earlier process of the same id: it is called before the
// target makes scratch of its own.
inline void SweepScratch(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::error_code e;
  fs::path dir = ScratchDirectory();
  if (dir.empty()) return;
  for (fs::directory_iterator it(dir, e), end; !e && it != end; it.increment(e)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    size_t digits = prefix.size();
    long pid = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && pid < 1L << 30)
      pid = pid * 10 + (name[digits++] - '0');
    if (digits == prefix.size() || digits >= name.size() || name[digits] != '-') continue;
    if (pid != ProcessId() && ProcessRunning(pid)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// What a failed check runs before it aborts: the scratch removals of the targets, at most a
// few.
using CleanupFn = void (*)();
inline CleanupFn g_cleanups[4] = {};

inline void AtFailure(CleanupFn fn) {
  for (CleanupFn& slot : g_cleanups) {
    if (slot == fn) return;
    if (!slot) {
      slot = fn;
      return;
    }
  }
}

// A finding: says what broke, removes the scratch and aborts, so that libFuzzer keeps the input
// and the replay driver exits with a failure.
[[noreturn]] inline void Fail(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  fflush(stderr);
  for (CleanupFn fn : g_cleanups) {
    if (fn) fn();
  }
  abort();
}

// A test hook: with Z32_FUZZ_TEST_DEATH set, a target calls this once its scratch exists, and
// the process ends there as a finding would end it: "check" by a failed check, "abort" by
// abort() (as a sanitizer report or libFuzzer's timeout ends it, with no clean-up), "kill" by
// SIGKILL (natively). The scratch test uses it to show that nothing is left behind.
inline void DieHereWhenAsked() {
  const char* how = getenv("Z32_FUZZ_TEST_DEATH");
  if (!how) return;
  if (strcmp(how, "check") == 0) Fail("Z32_FUZZ_TEST_DEATH asked for a failed check");
  fflush(stderr);
#ifndef _WIN32
  if (strcmp(how, "kill") == 0) raise(SIGKILL);
#endif
  abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Reads the input front to back; past its end every value is 0, so any input is a whole case.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bit() { return (U8() & 1) != 0; }

  // Fills n bytes from the input, repeating what is left of it when it runs short (zeros when
  // nothing is left), so that long buffers still get varied bytes from short inputs.
  void Fill(uint8_t* out, size_t n) {
    size_t left = size_ - pos_;
    if (n == 0) return;
    if (left == 0) {
      memset(out, 0, n);
      return;
    }
    // Copies in whole runs, doubling what is written, so that long buffers cost few steps.
    size_t done = left < n ? left : n;
    memcpy(out, data_ + pos_, done);
    while (done < n) {
      size_t run = done < n - done ? done : n - done;
      memcpy(out + done, out, run);
      done += run;
    }
    pos_ += left < n ? left : n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Exactly size bytes. Under AddressSanitizer a heap block, whose red zones catch a stray byte on
// either side; elsewhere (the replay driver under Wine included) flush against a no-access page,
// so one byte past the end faults.
class Buffer {
 public:
  explicit Buffer(size_t size, uint8_t fill = 0xCD)
#ifdef Z32_FUZZ_ASAN
      : data_(static_cast<uint8_t*>(malloc(size ? size : 1))), size_(size) {
    if (!data_) Fail("out of memory");
    memset(data_, fill, size);
  }
  ~Buffer() {
    free(data_);
  }
#else
      : guarded_(size, z32test::kGuardAfter, fill), data_(guarded_.data()), size_(size) {
  }
#endif
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* data() {
    return data_;
  }
  const uint8_t* data() const {
    return data_;
  }
  size_t size() const {
    return size_;
  }
  uint8_t& operator[](size_t i) {
    return data_[i];
  }
  bool Equals(const uint8_t* other, size_t n) const {
    return n == size_ && (n == 0 || memcmp(data_, other, n) == 0);
  }

 private:
#ifndef Z32_FUZZ_ASAN
  z32test::GuardedBuffer guarded_;
#endif
  uint8_t* data_;
  size_t size_;
};

// Every output byte is folded in here, so that a read of uninitialized or unmapped memory is
// made and cannot be optimized away.
inline volatile uint32_t g_checksum = 0;

inline void Consume(const uint8_t* bytes, size_t n) {
  uint32_t sum = g_checksum;
  for (size_t i = 0; i < n; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  g_checksum = sum;
}

// Report checks through the stand-in common library's recorder.
inline void ResetReports() {
  Z32CommRecorderReset();
}

// Prints the recorded calls, to go with a failed report check.
inline void PrintReports() {
  int count = Z32CommRecorderCount();
  fprintf(stderr, "%d call(s) to the common library:\n", count);
  for (int i = 0; i < count; ++i) {
    Z32CommCall c;
    if (!Z32CommRecorderGet(i, &c)) continue;
    fprintf(stderr, "  kind %d first %d second %d group %d function %d step %d\n", c.kind,
            static_cast<int>(c.first), static_cast<int>(c.second), static_cast<int>(c.group),
            static_cast<int>(c.function), static_cast<int>(c.step));
  }
}

inline void ExpectNoReport(const char* what) {
  if (Z32CommRecorderCount() != 0) PrintReports();
  Check(Z32CommRecorderCount() == 0, what);
}

inline void ExpectOneReport(int group, int function, int step, int reason, const char* what) {
  Z32CommCall call;
  bool ok = Z32CommRecorderCount() == 1 && Z32CommRecorderGet(0, &call) &&
            call.kind == Z32COMM_CALL_SET_EXT && call.module != 0 && call.first == 0 &&
            call.second == reason && call.group == group && call.function == function &&
            call.step == step;
  if (!ok) {
    fprintf(stderr, "want group %d function %d step %d reason %d\n", group, function, step, reason);
    PrintReports();
  }
  Check(ok, what);
}

// Scaling reports go to the common library directly, with no text.
inline void ExpectOneScaleReport(int first, int second, int step, const char* what) {
  Z32CommCall call;
  Check(Z32CommRecorderCount() == 1 && Z32CommRecorderGet(0, &call) &&
            call.kind == Z32COMM_CALL_SET && !call.has_text && call.first == first &&
            call.second == second && call.group == Z32_GROUP_MEMORY && call.function == 1 &&
            call.step == step,
        what);
}

// Live global blocks and palettes, where the platform layer counts them; on Windows the checks
// are left to the native runs.
struct LiveObjects {
  int blocks = 0;
  int palettes = 0;

  static LiveObjects Now() {
    LiveObjects now;
#ifndef _WIN32
    now.blocks = Z32WinLiveGlobalBlocks();
    now.palettes = Z32WinLivePalettes();
#endif
    return now;
  }
  void ExpectUnchanged(const char* what) const {
    LiveObjects now = Now();
    Check(now.blocks == blocks && now.palettes == palettes, what);
  }
};

// Allocation kinds that can be made to fail.
enum class Fault { kGlobalAlloc, kCreatePalette };

// Makes the nth following allocation of the kind fail (0 disarms). Returns false where the
// platform cannot do it, so that the caller runs the case without the failure.
inline bool ArmFault(Fault kind, int nth) {
#ifndef _WIN32
  Z32WinFailNth(
      kind == Fault::kGlobalAlloc ? Z32WIN_FAULT_GLOBAL_ALLOC : Z32WIN_FAULT_CREATE_PALETTE, nth);
  return nth != 0;
#else
  (void)kind;
  (void)nth;
  return false;
#endif
}

inline void DisarmFaults() {
  ArmFault(Fault::kGlobalAlloc, 0);
  ArmFault(Fault::kCreatePalette, 0);
}

// Zeroes the allocation counts and disarms every armed failure.
inline void ResetFaultCounts() {
#ifndef _WIN32
  Z32WinResetCounts();
#endif
}

// Number of allocations of the kind made since the last reset; -1 where unknown.
inline int FaultCount(Fault kind) {
#ifndef _WIN32
  return Z32WinCallCount(kind == Fault::kGlobalAlloc ? Z32WIN_FAULT_GLOBAL_ALLOC
                                                     : Z32WIN_FAULT_CREATE_PALETTE);
#else
  (void)kind;
  return -1;
#endif
}

}  // namespace z32fuzz

#endif  // Z32_FUZZ_FUZZ_SUPPORT_H_

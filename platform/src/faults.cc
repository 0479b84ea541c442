// Per-kind call counters, the one-shot failures armed by Z32WinFailNth, and the handle skip.
#include "faults.h"

#include <mutex>

#include "handle_table.h"

#include "z32win_testing.h"

#if Z32WIN_TEST_CONTROLS

namespace z32win {
namespace {

constexpr int kKinds = 3;

struct FaultState {
  std::mutex mutex;
  int calls[kKinds] = {};
  int fail_in[kKinds] = {};  // calls left until the armed failure; 0 when disarmed
};

// Constant initialization makes the mutex and counters usable before dynamic initializers run, so
// an allocation made during start-up can be counted.
constinit FaultState faults;

int KindIndex(int kind) {
  switch (kind) {
    case Z32WIN_FAULT_GLOBAL_ALLOC:
      return 0;
    case Z32WIN_FAULT_CREATE_PALETTE:
      return 1;
    case Z32WIN_FAULT_HEAP_ALLOC:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

// An unknown kind is neither counted nor failed. The lock keeps the count and the countdown in
// step when several threads allocate at once.
bool CountCallAndCheckFault(int kind) {
  int i = KindIndex(kind);
  if (i < 0) return false;
  std::lock_guard<std::mutex> lock(faults.mutex);
  // Stops at the largest int, since a further increment would be signed overflow.
  if (faults.calls[i] < __INT_MAX__) ++faults.calls[i];
  // Armed with 3, fail_in goes 3, 2, 1, 0 and the third call fails; the 0 then leaves later calls
  // alone.
  if (faults.fail_in[i] > 0 && --faults.fail_in[i] == 0) return true;
  return false;
}

}  // namespace z32win

extern "C" {

// Counts from the next call, whatever the running total, and replaces an earlier arming. Zero or a
// negative nth disarms.
void Z32WinFailNth(int kind, int nth) {
  int i = z32win::KindIndex(kind);
  if (i < 0) return;
  std::lock_guard<std::mutex> lock(z32win::faults.mutex);
  z32win::faults.fail_in[i] = nth > 0 ? nth : 0;
}

int Z32WinCallCount(int kind) {
  int i = z32win::KindIndex(kind);
  if (i < 0) return 0;
  std::lock_guard<std::mutex> lock(z32win::faults.mutex);
  return z32win::faults.calls[i];
}

void Z32WinResetCounts(void) {
  std::lock_guard<std::mutex> lock(z32win::faults.mutex);
  for (int i = 0; i < z32win::kKinds; ++i) {
    z32win::faults.calls[i] = 0;
    z32win::faults.fail_in[i] = 0;
  }
}

void Z32WinSkipHandles(unsigned count) {
  z32win::SkipMoveableSerials(count);
  z32win::SkipGdiSerials(count);
  z32win::SkipWindowSerials(count);
}

}  // extern "C"

#endif  // Z32WIN_TEST_CONTROLS

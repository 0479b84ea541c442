// The register of temporary files that output_file_posix.cc and output_file_windows.cc keep for
// their signal handlers, which remove every live one when the process is ended by a signal.
#ifndef Z32RESIZE_OUTPUT_FILE_SLOTS_H_
#define Z32RESIZE_OUTPUT_FILE_SLOTS_H_

#include <atomic>
#include <cstring>
#include <string>

#include "output_file_platform.h"

namespace z32 {
namespace output_platform {

// The temporary files that a signal handler removes, each live only while it exists. A slot
// is claimed (kFilling) by the thread that writes its path and then made live; its state is a
// lock-free atomic, which a signal handler may read.
enum SlotState { kFree, kFilling, kLive };
struct TemporarySlot {
  std::atomic<int> state;
  char path[4352];
};
inline TemporarySlot g_temporaries[kTemporarySlots];

// Registers path in a free slot; -1 when it is too long or every slot is taken.
inline int RegisterTemporary(const std::string& path) {
  if (path.size() >= sizeof g_temporaries[0].path) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = kFree;
    if (g_temporaries[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(g_temporaries[i].path, path.c_str(), path.size() + 1);
      g_temporaries[i].state.store(kLive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

// Frees slot (none when -1): its file is no longer removed.
inline void ReleaseTemporary(int slot) {
  if (slot >= 0) g_temporaries[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace output_platform
}  // namespace z32

#endif  // Z32RESIZE_OUTPUT_FILE_SLOTS_H_

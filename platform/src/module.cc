// Module handles for shared libraries, which have no loader-given instance handle on this host.
#include <string.h>

#include <mutex>

#include "handle_table.h"
#include "z32win.h"

namespace z32win {
namespace {

struct Module {
  char name[64];  // kept for diagnostics, cut to fit
};

// Modules register once when loaded and never leave; a few dozen is ample.
constinit HandleTable<Module, kKindModule, 64> modules;

}  // namespace
}  // namespace z32win

extern "C" HINSTANCE Z32WinRegisterModule(const char* name) {
  z32win::Module module{};
  if (name) strncpy(module.name, name, sizeof(module.name) - 1);
  std::lock_guard<std::mutex> lock(z32win::modules.mutex());
  return z32win::MakeHandle<HINSTANCE>(z32win::modules.Add(module));
}

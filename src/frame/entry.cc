// The entry point: keeps the module instance handle, reads the screen size and chooses the row
// kernels at attach.
#include "frame/module.h"

#include "frame/cpu.h"
#include "mem/bit_rows.h"
#include "mem/block_rows.h"
#include "mem/convert_rows.h"
#include "mem/replicate_rows.h"
#include "resample/resample_rows.h"

namespace z32 {
namespace {

// Written once at process attach, under the loader, and only read afterwards.
HINSTANCE module_instance = nullptr;
ScreenSize screen_size = {0, 0};

void Attach(HINSTANCE instance) {
  module_instance = instance;
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  screen_size.width = GetDeviceCaps(dc, HORZRES);
  screen_size.height = GetDeviceCaps(dc, VERTRES);
  ReleaseDC(desktop, dc);
  // Z32MISC_CPU_DISABLE is read here, once, and every row table is chosen from it.
  ActiveIsa();
  ActiveResampleRows();
  ActiveConvertRows();
  ActiveBitRows();
  ActiveReplicateRows();
  ActiveBlockRows();
}

}  // namespace

HINSTANCE ModuleInstance() {
  return module_instance;
}
ScreenSize Screen() {
  return screen_size;
}

}  // namespace z32

// Attach never fails the load, whatever the desktop queries answer; detach and the thread
// reasons have nothing to do, since the library owns nothing across calls.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) z32::Attach(instance);
  return TRUE;
}

#ifndef _WIN32
// A shared library on other hosts has no loader-called entry point: run the attach when the
// library is loaded, with a module handle from the platform layer.
__attribute__((constructor)) static void AttachOnLoad() {
  DllMain(Z32WinRegisterModule("Z32MISC.dll"), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) static void DetachOnUnload() {
  DllMain(z32::ModuleInstance(), DLL_PROCESS_DETACH, nullptr);
}
#endif

// The entry point: keeps the module instance handle, reads the screen size and chooses the row
// kernels at attach.
#include "frame/module.h"

#include "frame/cpu.h"
#include "frame/thread_pool.h"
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
  // Z32MISC_CPU_DISABLE and Z32MISC_THREADS are read here, once, and every row table is chosen
  // from the first. No thread is started here: the pool starts at the first call that needs it.
  ActiveIsa();
  ThreadLimit();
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
// reasons have nothing to do. On Windows each pool worker holds a reference on the module, so
// a detach that unloads it finds no worker left, and one at process exit must touch nothing.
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
// The pool's workers run library code, so they are stopped and joined before it is unmapped.
__attribute__((destructor)) static void DetachOnUnload() {
  z32::StopThreadPool();
  DllMain(z32::ModuleInstance(), DLL_PROCESS_DETACH, nullptr);
}
#endif

// The two process-wide values taken at process attach: module instance handle and screen size.
#ifndef Z32_FRAME_MODULE_H_
#define Z32_FRAME_MODULE_H_

#include "frame/win32.h"

namespace z32 {

struct ScreenSize {
  int width;
  int height;
};

// Both are 0 until the library has been attached, and only read afterwards.
HINSTANCE ModuleInstance();
ScreenSize Screen();

}  // namespace z32

#endif  // Z32_FRAME_MODULE_H_

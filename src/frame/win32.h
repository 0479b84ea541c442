// The Win32 operations the library is written against: Windows' own, or the platform layer's.
#ifndef Z32_FRAME_WIN32_H_
#define Z32_FRAME_WIN32_H_

#ifdef _WIN32
#include <windows.h>
#else
#include "z32win.h"
#endif

#endif  // Z32_FRAME_WIN32_H_

// Dialog placement on a reference window or the screen.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" BOOL Z32_API zkMiscOMoveDlg2(HWND dialog, HWND reference, int position) {
  return FALSE;
}

extern "C" BOOL Z32_API zkMiscOMoveDlg(HWND dialog, int position) {
  return FALSE;
}

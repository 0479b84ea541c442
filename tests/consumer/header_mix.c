/* The public header with X11's Xmd.h (its own BOOL and BYTE types) and GLib (its own TRUE and
 * FALSE), before or after them, builds warning-free and each keeps its own meaning. */
#if Z32_OTHERS_FIRST
#include <X11/Xmd.h>
#include <glib.h>
#include <z32misc.h>
#else
#include <z32misc.h>
/* the other headers after it */
#include <X11/Xmd.h>
#include <glib.h>
#endif

#include <stdio.h>

int main(void) {
  /* X11's types, GLib's truth values. */
  BOOL x11_flag = (BOOL)TRUE;
  BYTE x11_byte = 0xFF;
  gboolean glib_flag = FALSE;
  /* The library's: a dialog that is no window is not moved. */
  Z32_BOOL moved = zkMiscOMoveDlg((Z32_HWND)NULL, Z32_POS_CENTER);
  const unsigned char gray[2] = {0x00, 0xFF};
  unsigned char wide[4] = {0};
  int ok = Resample(Z32_DEPTH_GRAY, gray, 2, 1, wide, 4, 1, Z32_METHOD_BILINEAR);
  if (sizeof x11_flag != sizeof(unsigned char) || x11_byte != 0xFF || glib_flag || moved != 0 ||
      ok != 1 || wide[1] != 0x7F) {
    fprintf(stderr, "FAILED: BOOL of %u bytes, moved %d, Resample %d, pixel 1 %d\n",
            (unsigned)sizeof x11_flag, (int)moved, ok, wide[1]);
    return 1;
  }
  printf("the headers go together\n");
  return 0;
}

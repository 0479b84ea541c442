/* A host program: links Z32MISC.dll through its import library and runs beside its own
 * z32Comm.dll. Prints where both DLLs were loaded from and the record after a refused call,
 * whose text comes from whichever z32Comm.dll Z32MISC.dll reported to. */
#include <stdio.h>
#include <windows.h>

#include "z32misc.h"

static int PrintModule(const char* name) {
  char path[MAX_PATH];
  HMODULE module = GetModuleHandleA(name);
  if (!module || !GetModuleFileNameA(module, path, sizeof path)) {
    printf("%s: not loaded\n", name);
    return 0;
  }
  printf("%s: %s\n", name, path);
  return 1;
}

int main(void) {
  static const unsigned char src[2] = {0, 255};
  unsigned char dst[4];
  if (!Resample(Z32_DEPTH_GRAY, src, 2, 1, dst, 4, 1, Z32_METHOD_BILINEAR)) {
    printf("Resample failed\n");
    return 1;
  }
  printf("scaled: %d %d %d %d\n", dst[0], dst[1], dst[2], dst[3]);
  /* A width of 0 is refused and reported to the common library. */
  if (Resample(Z32_DEPTH_GRAY, src, 0, 1, dst, 4, 1, Z32_METHOD_BILINEAR)) {
    printf("a width of 0 was accepted\n");
    return 1;
  }
  ErrInfo info;
  zkErrGetErrInfo(&info);
  printf("refused: group %d, function %d, step %d, reason %d, text \"%s\"\n", (int)info.group,
         (int)info.function, (int)info.step, (int)info.reason, info.text);
  return PrintModule("Z32MISC.dll") && PrintModule("z32Comm.dll") ? 0 : 1;
}

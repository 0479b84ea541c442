// Current drive and directory helpers.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" int Z32_API zkMiscDosChangeDrvDir(int drive, const char* directory) {
  return 0;
}

extern "C" int Z32_API zkMiscDosGetCurPath(char* buffer) {
  return 0;
}

extern "C" int Z32_API zkMiscDosFileLength(void) {
  return 0;
}

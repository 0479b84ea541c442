// Copy of a global memory block into a new one.
// Not yet written: every function here fails.
#include "z32misc.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" HGLOBAL Z32_API zkMiscODuplicateHandle(HGLOBAL block) {
  return nullptr;
}

// The four functions imported from the suite's common library.
#ifndef Z32_FRAME_COMMLIB_H_
#define Z32_FRAME_COMMLIB_H_

#include "z32comm.h"

#endif  // Z32_FRAME_COMMLIB_H_

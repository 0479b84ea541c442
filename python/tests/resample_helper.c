/* Scales raw pixel rows read from standard input with Resample and writes the result to
 * standard output, so that tests can hold other callers against the C interface.
 *   resample_helper CODE SRC_W SRC_H DST_W DST_H METHOD SRC_BYTES DST_BYTES
 * Exit status 0; 1 when Resample failed, 2 for bad arguments or short input. */
#include <stdio.h>
#include <stdlib.h>

#include "z32misc.h"

int main(int argc, char** argv) {
  if (argc != 9) {
    fprintf(stderr, "usage: %s CODE SRC_W SRC_H DST_W DST_H METHOD SRC_BYTES DST_BYTES\n", argv[0]);
    return 2;
  }
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = atoi(argv[1 + i]);
  size_t src_bytes = strtoul(argv[7], NULL, 10), dst_bytes = strtoul(argv[8], NULL, 10);
  /* One spare byte each, so that empty images still get a buffer. */
  unsigned char* src = malloc(src_bytes + 1);
  unsigned char* dst = malloc(dst_bytes + 1);
  int status = 2;
  if (src && dst && fread(src, 1, src_bytes, stdin) == src_bytes) {
    status = Resample(v[0], src, v[1], v[2], dst, v[3], v[4], v[5]) ? 0 : 1;
    if (status == 0 && fwrite(dst, 1, dst_bytes, stdout) != dst_bytes) status = 2;
  }
  free(src);
  free(dst);
  return status;
}

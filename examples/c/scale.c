/* Scales a small grey image with z32misc, then reads the error record after a refused call. */
#include <stdio.h>

#include "z32misc.h"

int main(void) {
  /* A 2 x 2 grey image: rows back to back, one byte per pixel, never padded. */
  static const unsigned char src[2 * 2] = {0, 100, 200, 50};
  unsigned char dst[4 * 4];
  if (!Resample(Z32_DEPTH_GRAY, src, 2, 2, dst, 4, 4, Z32_METHOD_BILINEAR)) {
    fprintf(stderr, "scale: Resample failed\n");
    return 1;
  }
  for (int y = 0; y < 4; ++y) {
    printf("row %d:", y);
    for (int x = 0; x < 4; ++x) printf(" %3d", dst[y * 4 + x]);
    printf("\n");
  }

  /* A width of 0 is refused and reported; the record says by whom and why. */
  if (Resample(Z32_DEPTH_GRAY, src, 0, 2, dst, 4, 4, Z32_METHOD_BILINEAR)) {
    fprintf(stderr, "scale: a width of 0 was accepted\n");
    return 1;
  }
  ErrInfo info;
  zkErrGetErrInfo(&info);
  printf("refused: group %d, function %d, step %d, reason %d\n", (int)info.group,
         (int)info.function, (int)info.step, (int)info.reason);
  return info.reason == Z32_REASON_BAD_SIZE ? 0 : 1;
}

"""Scales a small grey image with the z32misc module, then catches a refused call."""
import numpy as np

import z32misc

src = np.array([[0, 100], [200, 50]], dtype=np.uint8)
dst = z32misc.resample(src, (4, 4), method="bilinear")
for y, row in enumerate(dst):
    print(f"row {y}:" + "".join(f" {v:3d}" for v in row))

try:
    z32misc.resample(np.zeros((2, 0), dtype=np.uint8), (4, 4))
except z32misc.Z32Error as e:
    print(f"refused: group {e.group}, function {e.function}, step {e.step}, reason {e.reason}")

#!/usr/bin/env python3
"""Times Pillow's Image.resize on the scaling cases of the C++ benchmark.

Writes Google Benchmark-shaped JSON to standard output, rows named like the C++ ones with
"/pillow" last, so that ratios.py can set them beside ours. Pillow has no 5-5-5 mode, so
code 16 has no row. Its bilinear filter widens its support when shrinking (it averages every
source pixel under the destination pixel), so shrinking rows do more work than ours.
"""
import json
import os
import sys
import timeit

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed: no Pillow rows", file=sys.stderr)
    json.dump({"benchmarks": []}, sys.stdout)
    sys.exit(0)

SIZES = [(640, 480, 1024, 768), (640, 480, 320, 240), (1920, 1080, 1280, 720)]
# (method name, bit-depth code, Pillow mode, bytes per pixel, filter)
KINDS = [
    ("nearest", 8, "L", 1, Image.NEAREST),
    ("bilinear", 9, "L", 1, Image.BILINEAR),
    ("nearest", 24, "RGB", 3, Image.NEAREST),
    ("bilinear", 24, "RGB", 3, Image.BILINEAR),
    ("nearest", 32, "RGBX", 4, Image.NEAREST),
    ("bilinear", 32, "RGBX", 4, Image.BILINEAR),
]


def time_call(fn, target_seconds=0.2, repeats=5):
    """Seconds per call of the fastest of repeats, each long enough to be measured."""
    number = 1
    while timeit.timeit(fn, number=number) < target_seconds / 4:
        number *= 2
    return min(timeit.repeat(fn, number=number, repeat=repeats)) / number


def main():
    rows = []
    for method, code, mode, bpp, resample in KINDS:
        for sw, sh, dw, dh in SIZES:
            name = "scale/%s/%d/%dx%d-%dx%d/pillow" % (method, code, sw, sh, dw, dh)
            src = Image.frombytes(mode, (sw, sh), os.urandom(sw * sh * bpp))
            out = src.resize((dw, dh), resample)
            if out.size != (dw, dh) or out.mode != mode:
                rows.append({"name": name, "error_occurred": True,
                             "error_message": "resize gave %s %s" % (out.mode, out.size)})
                continue
            seconds = time_call(lambda: src.resize((dw, dh), resample))
            rows.append({"name": name, "real_time": seconds * 1e6, "time_unit": "us"})
            print("%-45s %10.1f us" % (name, seconds * 1e6), file=sys.stderr)
    json.dump({"context": {"pillow": Image.__version__}, "benchmarks": rows}, sys.stdout,
              indent=1)


if __name__ == "__main__":
    main()

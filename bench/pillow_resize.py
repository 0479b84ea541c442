#!/usr/bin/python3
"""Times Pillow's Image.resize on the scaling cases of the C++ benchmark.

Writes Google Benchmark-shaped JSON to standard output, rows named like the C++ ones with
"/pillow" last, one entry per repetition, so that ratios.py can set them beside ours. Pillow
has no 5-5-5 mode, so code 16 has no row. Its bilinear filter widens its support when shrinking
(it averages every source pixel under the destination pixel), so shrinking rows do more work
than ours.

usage: pillow_resize.py [--filter REGEX] [--repetitions N] [--min-time SECONDS]
"""
import argparse
import json
import os
import re
import sys
import timeit

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed: no Pillow rows", file=sys.stderr)
    json.dump({"benchmarks": []}, sys.stdout)
    sys.exit(0)

SIZES = [(1920, 1080, 2560, 1440), (1920, 1080, 1280, 720), (640, 480, 1920, 1440)]
# Full HD to a half and a quarter, for every kind below (Pillow has no 5-5-5 rows anyway).
SHRINKS = [(1920, 1080, 960, 540), (1920, 1080, 480, 270)]
# (family, bit-depth code, Pillow mode, bytes per pixel, filter)
KINDS = [
    ("bilinear", 24, "RGB", 3, Image.BILINEAR),
    ("bilinear", 9, "L", 1, Image.BILINEAR),
    ("bilinear", 32, "RGBX", 4, Image.BILINEAR),
    ("nearest", 8, "L", 1, Image.NEAREST),
    ("nearest", 24, "RGB", 3, Image.NEAREST),
    ("nearest", 32, "RGBX", 4, Image.NEAREST),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", default="")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.2)
    args = parser.parse_args()
    pattern = re.compile(args.filter)
    rows = []
    for family, code, mode, bpp, resample in KINDS:
        for sw, sh, dw, dh in SIZES + SHRINKS:
            name = "%s/%d/%dx%d-%dx%d/pillow" % (family, code, sw, sh, dw, dh)
            if not pattern.search(name):
                continue
            src = Image.frombytes(mode, (sw, sh), os.urandom(sw * sh * bpp))
            out = src.resize((dw, dh), resample)
            if out.size != (dw, dh) or out.mode != mode:
                rows.append({"name": name, "run_name": name, "error_occurred": True,
                             "error_message": "resize gave %s %s" % (out.mode, out.size)})
                continue
            call = lambda: src.resize((dw, dh), resample)  # noqa: E731
            number = 1
            while timeit.timeit(call, number=number) < args.min_time:
                number *= 2
            for seconds in timeit.repeat(call, number=number, repeat=args.repetitions):
                per_call = seconds / number
                rows.append({"name": name, "run_name": name, "run_type": "iteration",
                             "iterations": number, "real_time": per_call * 1e6,
                             "time_unit": "us", "items_per_second": dw * dh / per_call})
            print("%-45s %10.1f us" % (name, rows[-1]["real_time"]), file=sys.stderr)
    json.dump({"context": {"pillow": Image.__version__}, "benchmarks": rows}, sys.stdout,
              indent=1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the bundled sample picture, sample.bmp: a 24-bit, bottom-up BMP of 160 x 100 pixels
(a sky gradient, a sun, two hills and a striped field), with rows of 480 bytes. Standard
library only; run it from anywhere to redraw the file beside this script."""

import math
import os
import struct

WIDTH, HEIGHT = 160, 100


def pixel(x, y):
    """Colour (r, g, b) at column x of picture row y, counted from the top."""
    # Sky: deep blue at the top to pale orange at the horizon.
    t = y / 60
    r, g, b = int(40 + 200 * t), int(80 + 120 * t), int(180 - 60 * t)
    # Sun.
    if math.hypot(x - 118, y - 30) < 14:
        r, g, b = 255, 220, 90
    # Two hills, the far one darker.
    if y > 62 - 18 * math.exp(-((x - 45) / 30) ** 2):
        r, g, b = 40, 110, 60
    if y > 75 - 14 * math.exp(-((x - 120) / 25) ** 2):
        r, g, b = 70, 150, 70
    # Striped field in front.
    if y > 82:
        stripe = (x + 2 * y) // 6 % 2
        r, g, b = (200, 170, 60) if stripe else (170, 140, 40)
    return r, g, b


def main():
    stride = (WIDTH * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(HEIGHT)):  # bottom-up: the file starts with the bottom row
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        rows.append(bytes(row) + bytes(stride - len(row)))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.bmp")
    with open(path, "wb") as f:
        f.write(head + info + data)


if __name__ == "__main__":
    main()

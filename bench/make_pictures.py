#!/usr/bin/python3
"""Draws the pictures of the tool benchmark: photo-like colour pictures (smooth fields of
colour, hard-edged shapes, fine texture and sensor-like noise, so that they compress about as
much as a camera's picture does) and a 1-bit A4 page of text-like strokes. Deterministic for a
seed; numpy and Pillow.

usage: make_pictures.py photo WIDTH HEIGHT OUT [SEED]
       make_pictures.py page OUT            (2480 x 3508 pixels, 1 bit, 300 dpi)
"""

import sys

import numpy as np
from PIL import Image


def photo(width, height, seed=1):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    x /= width
    y /= height
    channels = []
    for c in range(3):
        field = np.zeros((height, width), np.float32)
        for _ in range(6):
            fx, fy = rng.uniform(0.5, 4, 2)
            px, py = rng.uniform(0, 2 * np.pi, 2)
            field += rng.uniform(15, 40) * np.sin(2 * np.pi * fx * x + px) * \
                np.cos(2 * np.pi * fy * y + py)
        channels.append(field + rng.uniform(90, 160))
    img = np.stack(channels, axis=-1)
    # Shapes with hard edges, each a flat colour with a gradient across it.
    for _ in range(40):
        cx, cy = rng.uniform(0, 1, 2)
        r = rng.uniform(0.02, 0.15)
        mask = (x - cx) ** 2 + ((y - cy) * height / width) ** 2 < r * r
        colour = rng.uniform(20, 235, 3).astype(np.float32)
        img[mask] = colour + 30 * (x[mask, None] - cx)
    # Fine texture (foliage, fabric) over a third of the picture, then noise everywhere.
    texture = rng.normal(0, 18, (height, width, 1)).astype(np.float32)
    img += texture * (x[..., None] > 0.66)
    img += rng.normal(0, 3, img.shape).astype(np.float32)
    return Image.fromarray(np.clip(img, 0, 255).astype(np.uint8), "RGB")


def page(seed=2):
    """An A4 page at 300 dpi: lines of word-like black strokes on white, 1 bit per pixel."""
    rng = np.random.default_rng(seed)
    width, height = 2480, 3508
    img = np.ones((height, width), bool)
    for top in range(300, height - 300, 60):
        x = 250
        while x < width - 400:
            w = int(rng.integers(40, 220))
            glyphs = rng.random((28, w)) < 0.35
            img[top:top + 28, x:x + w] &= ~glyphs
            x += w + int(rng.integers(15, 30))
    out = Image.fromarray(img)
    out.info["dpi"] = (300, 300)
    return out


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "photo":
        seed = int(sys.argv[5]) if len(sys.argv) > 5 else 1
        photo(int(sys.argv[2]), int(sys.argv[3]), seed).save(sys.argv[4])
    elif len(sys.argv) == 3 and sys.argv[1] == "page":
        page().save(sys.argv[2], dpi=(300, 300))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

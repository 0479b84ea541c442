"""PNG fixtures for the tool's tests, packed by hand (Pillow writes no interlaced PNG), and a
chunk reader for the PNG files the tool writes. Pixels of outputs are read with Pillow."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"

GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}

# Adam7 passes: first column, first row, column step, row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + \
        struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_samples(samples, bit_depth):
    """One scanline's samples, first in the high bits, padded to a whole byte."""
    if bit_depth == 8:
        return bytes(samples)
    if bit_depth == 16:
        return b"".join(s.to_bytes(2, "big") for s in samples)
    out = bytearray()
    per_byte = 8 // bit_depth
    for start in range(0, len(samples), per_byte):
        byte = 0
        for i, s in enumerate(samples[start:start + per_byte]):
            byte |= s << (8 - bit_depth * (i + 1))
        out.append(byte)
    return bytes(out)


def samples_of(pixels):
    return [v for p in pixels for v in (p if isinstance(p, tuple) else (p,))]


def make_png(width, height, colour_type, bit_depth, rows, palette=None, trns=None,
             interlace=False, extra=b""):
    """A PNG file. rows hold one value (grey, index) or a tuple of samples per pixel, top row
    first; palette entries are (r, g, b); trns is the tRNS chunk's data."""
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0,
                       1 if interlace else 0)
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        columns = range(x0, width, dx)
        if not columns:
            continue
        for y in range(y0, height, dy):
            raw += b"\0" + pack_samples(samples_of([rows[y][x] for x in columns]), bit_depth)
    blob = SIGNATURE + chunk(b"IHDR", ihdr)
    if palette is not None:
        blob += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        blob += chunk(b"tRNS", trns)
    return blob + extra + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")


def chunks(blob):
    """{type: [data, ...]} of a PNG file, each CRC checked."""
    if blob[:8] != SIGNATURE:
        raise ValueError("no PNG signature")
    out = {}
    at = 8
    while at < len(blob):
        length, kind = struct.unpack_from(">I4s", blob, at)
        data = blob[at + 8:at + 8 + length]
        crc = struct.unpack_from(">I", blob, at + 8 + length)[0]
        if crc != zlib.crc32(kind + data) & 0xFFFFFFFF:
            raise ValueError("bad CRC in %r" % kind)
        out.setdefault(kind.decode("ascii"), []).append(data)
        at += 12 + length
    return out


def header(blob):
    """(width, height, bit depth, colour type, interlace) of a PNG file."""
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB",
                                                                  chunks(blob)["IHDR"][0])
    return width, height, depth, colour, interlace

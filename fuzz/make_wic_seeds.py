#!/usr/bin/env python3
"""Writes the seed corpus of png_wic, jpeg_wic and tiff_wic from those of png, jpeg and tiff:
the same files in the layouts the Windows readers' parsing targets read (see the top of each
*_wic_fuzzer.cc), TIFF files of both byte orders, and files that once made a target fail.
Existing seeds of the three targets are kept; those named here are written again."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
SIGNATURE = b"\x89PNG\r\n\x1a\n"
# png_wic's first byte: bit 0 rewrites every whole chunk's CRC, bit 1 takes a 16-bit picture
# header only.
FIX_CRCS = 1
HEADER_ONLY_FOR_16_BITS = 2
# Bytes of one value of each TIFF field type, and its struct code where it is a number.
TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
TYPE_CODES = {3: "H", 8: "h", 4: "I", 9: "i", 11: "I", 13: "I", 5: "I", 10: "i", 12: "Q"}


def read_corpus(target):
    folder = os.path.join(CORPUS, target)
    seeds = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            seeds[name] = f.read()
    return seeds


def big_endian_tiff(data):
    """A little-endian TIFF file's first page written again in big-endian order."""
    out = bytearray(data)
    out[0:4] = b"MM" + struct.pack(">H", 42)
    ifd = struct.unpack_from("<I", data, 4)[0]
    struct.pack_into(">I", out, 4, ifd)
    count = struct.unpack_from("<H", data, ifd)[0]
    struct.pack_into(">H", out, ifd, count)
    for i in range(count):
        entry = ifd + 2 + 12 * i
        tag, kind, n = struct.unpack_from("<HHI", data, entry)
        struct.pack_into(">HHI", out, entry, tag, kind, n)
        total = TYPE_SIZES.get(kind, 0) * n
        at = entry + 8
        if total > 4:
            at = struct.unpack_from("<I", data, entry + 8)[0]
            struct.pack_into(">I", out, entry + 8, at)
        code = TYPE_CODES.get(kind)
        if code:
            width = struct.calcsize(code)
            for j in range(total // width):
                value = struct.unpack_from("<" + code, data, at + j * width)[0]
                struct.pack_into(">" + code, out, at + j * width, value)
    end = ifd + 2 + 12 * count
    struct.pack_into(">I", out, end, struct.unpack_from("<I", data, end)[0])
    return bytes(out)


def ascii_strip_offsets_at_end():
    """A 1 x 8 grey page of 8 strips whose offsets are a text field ending at the file's end: a
    value read at 4 bytes would run past the file."""
    shorts = [(256, 1), (257, 8), (258, 8), (259, 1), (262, 1), (278, 1)]
    count = len(shorts) + 1
    values_at = 8 + 2 + 12 * count + 4
    out = b"II" + struct.pack("<HI", 42, 8) + struct.pack("<H", count)
    for tag, value in shorts:
        out += struct.pack("<HHIHH", tag, 3, 1, value, 0)
    out += struct.pack("<HHII", 273, 2, 8, values_at)
    return out + struct.pack("<I", 0) + bytes(8)


def main():
    targets = {"png_wic": {}, "jpeg_wic": {}, "tiff_wic": {}}
    # png's seeds take 8 bytes of choices in place of the signature; the CRCs of bad_crc stay.
    for name, data in read_corpus("png").items():
        choice = 0 if name == "bad_crc" else FIX_CRCS
        targets["png_wic"][name] = bytes([choice]) + SIGNATURE + data[8:]
    grey16 = targets["png_wic"].get("grey16")
    if grey16:
        targets["png_wic"]["grey16_header_only"] = (
            bytes([FIX_CRCS | HEADER_ONLY_FOR_16_BITS]) + grey16[1:])
    # jpeg's and tiff's seeds take 8 bytes of choices before the whole file.
    for target in ("jpeg", "tiff"):
        for name, data in read_corpus(target).items():
            targets[target + "_wic"][name] = data[8:]
    tiffs = targets["tiff_wic"]
    for name in ("mono_none", "p_none"):
        if name in tiffs and tiffs[name][:2] == b"II":
            tiffs[name + "_big_endian"] = big_endian_tiff(tiffs[name])
    tiffs["ascii_strip_offsets_at_end"] = ascii_strip_offsets_at_end()
    for target, seeds in targets.items():
        folder = os.path.join(CORPUS, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print("%s: %d seeds" % (target, len(seeds)))


if __name__ == "__main__":
    main()

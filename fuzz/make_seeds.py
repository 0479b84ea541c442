#!/usr/bin/env python3
"""Writes the seed corpus: a few small inputs per fuzz target that reach each call and its
edges. The byte layouts follow the readers at the top of each *_fuzzer.cc."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def ramp(n, start=0, step=37):
    return bytes((start + i * step) & 0xFF for i in range(n))


# One byte of bad arguments for the mem target: 0 well formed; E1 null destination, E2 null
# source, E4 count 0.
OK, NULL_DST, NULL_SRC, ZERO = 0x00, 0xE1, 0xE2, 0xE4


def mem_seeds():
    s = {}
    # op 0 fill: faults, element size + 3, count, value bytes
    s["fill_size3"] = bytes([0, OK, 6]) + u16(1) + b"\x01\x02\x03"
    s["fill_size2"] = bytes([0, OK, 5]) + u16(2) + b"\x34\x12"
    s["fill_size5_rejected"] = bytes([0, OK, 8]) + u16(3) + b"\xAA\xBB\xCC\xDD"
    s["fill_size0"] = bytes([0, OK, 3]) + u16(4)
    s["exchange"] = bytes([1, OK]) + u16(1) + b"\x41\x42\x43\x44"
    s["invert_modes"] = (bytes([2, OK, 0]) + u16(4) + ramp(5) + b"\x01" +
                         bytes([2, OK, 1]) + u16(2) + b"\x00\xFF\x0F" + b"\x01" +
                         bytes([2, OK, 2]) + u16(3) + ramp(4))
    s["cmp_one_changed"] = bytes([3, OK]) + u16(63) + ramp(64) + b"\x01" + u16(40) + b"\x01\xFF"
    s["copy_overlap"] = bytes([4, OK]) + u16(9) + b"\x01\x01" + ramp(12)
    s["bit_to_byte"] = bytes([5, OK]) + u16(9) + b"\xB1\xC0"
    s["bit_to_byte1"] = bytes([6, OK]) + u16(7) + b"\xB1"
    s["byte_to_bit_in_place"] = bytes([7, OK, 1, 0x80]) + u16(3) + b"\x80\x7F\x81\x80"
    s["byte_to_bit_wide_threshold"] = (bytes([7, OK, 0, 0xFF]) + struct.pack("<I", 0x1FE) +
                                       u16(8) + ramp(9, 250, 1))
    s["enlarge_reverse"] = bytes([8, OK, 4, 1, 0, 2]) + u16(2) + b"\x01\x02\x03\x04\x05\x06"
    s["enlarge_factor0"] = bytes([8, OK, 2, 0, 0]) + u16(3)
    s["reduce_code2"] = bytes([9, OK, 3, 0, 2]) + u16(3) + ramp(16, 1, 1)
    s["reduce_short_run"] = bytes([9, OK, 2, 0, 7]) + u16(2) + ramp(3)
    for i, name in enumerate(["888to555", "555to888", "888to565", "565to888", "565to555"]):
        s["convert_" + name] = bytes([10 + i, OK, 1]) + u16(5) + ramp(18, 0x12, 0x22)
    s["bad_arguments"] = b"".join(
        bytes([op, fault, 0, 0, 1]) + u16(3) + b"\x01"
        for op, fault in [(0, NULL_DST), (1, NULL_SRC), (2, ZERO), (3, NULL_DST), (4, ZERO),
                          (5, NULL_SRC), (7, NULL_DST), (8, ZERO), (9, NULL_SRC), (12, NULL_DST)])
    return s


# Resample target: code index, method index, four sides (u16 each), flags, pixels.
CODE = {1: 0, 8: 1, 9: 2, 16: 3, 24: 4, 32: 5, 0: 8, 3: 9, -1: 11, 40: 13, 17: 14}
METHOD = {1: 0, 2: 1, 0: 6, 3: 7}
ODD = {0: 0xF000, -1: 0xF001, 65536: 0xF003, 65537: 0xF004}


def side(v):
    if v in ODD:
        return u16(ODD[v])
    if v <= 24:  # small sides: 1 + v % 24
        return u16(v - 1)
    return u16(0xC000 + (v - 1 - 0xC000 % 300) % 300)  # large sides: 1 + v % 300


def resample(code, method, sw, sh, dw, dh, flags=0, pixels=b""):
    return (bytes([CODE[code], METHOD[method]]) + side(sw) + side(sh) + side(dw) + side(dh) +
            bytes([flags]) + pixels)


# Large cases (flags bits 1 to 3 set): widths 1 + v % 4096 and heights 1 + v % the rows that
# fit the cap, so sides up to the caps are written as v - 1. Each passes a size at which a call
# shares its rows out to threads, but the one just below it.
LARGE, LARGE_PLAIN = 0x0E, 0x0F


def large(code, method, sw, sh, dw, dh, flags=LARGE, pixels=ramp(251, 7, 29)):
    return (bytes([CODE[code], METHOD[method]]) + u16(sw - 1) + u16(sh - 1) + u16(dw - 1) +
            u16(dh - 1) + bytes([flags]) + pixels)


def resample_seeds():
    return {
        "threads_rgb24_bilinear": large(24, 2, 1000, 700, 640, 700),
        "threads_gray_bilinear_up": large(9, 2, 300, 200, 1200, 1000),
        "threads_gray_bilinear_1mib": large(9, 2, 700, 900, 1024, 1024),
        "threads_gray_bilinear_below_1mib": large(9, 2, 700, 900, 1023, 1025),
        "threads_rgb32_nearest": large(32, 1, 800, 600, 1200, 1000),
        "threads_index_bilinear_is_nearest": large(8, 2, 2048, 300, 2400, 1800),
        "threads_mono": large(1, 1, 3000, 1000, 1400, 800),
        "threads_555_bilinear_staged": large(16, 2, 1400, 1050, 900, 600),
        "threads_555_nearest": large(16, 1, 700, 500, 1500, 1400),
        "threads_rgb24_plain": large(24, 2, 500, 400, 800, 500, LARGE_PLAIN, b"\x12\x34\x56"),
        "gray_nearest_2x1_to_4x1": resample(9, 1, 2, 1, 4, 1, 0, b"\x00\xFF"),
        "gray_bilinear_up": resample(9, 2, 3, 3, 7, 5, 0, ramp(9)),
        "index_bilinear_is_nearest": resample(8, 2, 5, 4, 3, 9, 0, ramp(20)),
        "rgb24_bilinear_down": resample(24, 2, 9, 7, 4, 3, 0, ramp(189)),
        "rgb32_bilinear_same": resample(32, 2, 4, 3, 4, 3, 0, ramp(48)),
        "rgb32_nearest_wide": resample(32, 1, 1, 2, 301 - 1, 2, 0, ramp(8)),
        "555_bilinear": resample(16, 2, 4, 4, 6, 3, 0, ramp(32, 0x55, 0x93)),
        "555_nearest_same": resample(16, 1, 3, 2, 3, 2, 0, ramp(12, 0x80, 0x41)),
        "555_bilinear_same_drops_bit15": resample(16, 2, 3, 2, 3, 2, 0, ramp(12, 0x80, 0x41)),
        "555_unknown_method": resample(16, 3, 2, 2, 3, 3, 0, ramp(8)),
        "555_plain_bilinear": resample(16, 2, 5, 5, 8, 2, 1, b"\xFF\xFF"),
        "mono_up": resample(1, 1, 9, 1, 12, 1, 0, b"\xB1\x80"),
        "mono_same": resample(1, 2, 13, 2, 13, 2, 0, b"\xFF\xFF\xFF\xFF"),
        "mono_plain": resample(1, 1, 3, 3, 17, 5, 1, b"\x01"),
        "bad_code": resample(3, 1, 4, 4, 4, 4, 0, ramp(16)),
        "negative_code": resample(-1, 2, 2, 2, 2, 2),
        "size_zero": resample(24, 1, 0, 4, 4, 4),
        "size_negative_mono": resample(1, 1, 4, 4, 4, -1),
        "source_too_wide": resample(8, 1, 65537, 1, 2, 1, 0, ramp(16)),
        "source_widest": resample(9, 2, 65536, 1, 3, 2, 0, ramp(64)),
        "wide_pixels_bilinear": resample(40, 2, 3, 2, 5, 3, 0, ramp(30)),
        "odd_code_17": resample(17, 2, 3, 3, 2, 2, 1, b"\x7F\x80"),
        "cache_refused": resample(24, 2, 4, 4, 8, 8, 0xF8, ramp(48)),
        "map_refused": resample(9, 1, 4, 4, 8, 8, 0xF0, ramp(16)),
    }


# Palette target: steps separated by a non-zero byte; ops 0 kind, 1 ramp, 2 cube, 3 copy,
# 5 delete, 6 null handles. Tables: 0 none, 1 identity, 2 inverted, 3 from the input.
def pal_seeds():
    more = b"\x01"
    return {
        "kinds": more.join(bytes([0, k + 1, t, 0]) for k, t in
                           [(1, 0), (2, 1), (3, 2), (4, 0), (8, 0), (0, 0), (9, 0), (-1, 0)]),
        "ramps": more.join(bytes([1]) + u16(c) + bytes([m, t, 0]) for c, m, t in
                           [(8, 7, 0), (16, 1, 2), (300, 0xFF, 0), (2, 8, 1), (5, 6, 2)]),
        "ramp_edges": more.join(bytes([1]) + u16(0xF000 | c) + bytes([7, 0, 0]) for c in range(8)),
        "cubes": more.join(bytes([2, r, g, b, t, 0]) for r, g, b, t in
                           [(7, 7, 3, 0), (7, 7, 4, 0), (2, 2, 2, 2), (5, 0, 3, 1), (0, 4, 0, 0)]),
        "cube_edges": more.join(bytes([2, r, g, b, 0, 0]) for r, g, b in
                                [(0xF3, 0xF3, 0), (0xF1, 0xF1, 3), (0xF0, 3, 3), (0xF5, 0, 0),
                                 (0xF7, 0, 0), (0xF2, 0xF1, 0xF0)]),
        "table_from_input": bytes([1]) + u16(256) + bytes([7, 3]) + ramp(40, 3, 91) + b"\x00",
        "copies": more.join([bytes([0, 4, 0, 0]), bytes([3, 0, 0]), bytes([4, 1, 0]),
                             bytes([1]) + u16(17) + bytes([3, 0, 0]), bytes([3, 2, 0])]),
        "delete_and_ask": more.join([bytes([0, 2, 0, 0]), bytes([0, 3, 0, 0]), bytes([5, 1, 0]),
                                     bytes([5, 0, 0]), bytes([6])]),
        "refused": more.join([bytes([0, 4, 0, 0xF0]), bytes([0, 2, 0, 0xF1]),
                              bytes([2, 3, 3, 3, 0, 0xF0]), bytes([1]) + u16(9) + b"\x07\x00\xF1",
                              bytes([0, 2, 0, 0]), bytes([3, 0, 0xF0]), bytes([3, 0, 0xF1])]),
        "many_live": more.join(bytes([1]) + u16(c) + bytes([7, 0, 0]) for c in range(2, 12)),
        # INT_MAX x -2 x 257: negative taken exactly, 514 once the 32-bit product wraps.
        "cube_product_wraps_past_256": bytes([2, 0xF5, 0xF2, 0xF7, 0, 0]),
    }


def bmp(width, height, bits, rows, palette=b"", header=40, compression=0, masks=b"",
        colours=0, offset=None, size=None):
    """A BMP file: file header, info header (core when header is 12), masks, palette, rows."""
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                           len(rows), 2835, 2835, colours, 0)
        info += masks if header > 40 else b""
        info = info.ljust(header, b"\0")
    extra = masks if header == 40 else b""
    start = 14 + len(info) + len(extra) + len(palette)
    offset = start if offset is None else offset
    body = info + extra + palette + b"\0" * (offset - start) + rows
    total = 14 + len(body) if size is None else size
    return b"BM" + struct.pack("<IHHI", total, 0, 0, offset) + body


def bmp_seeds():
    grey2 = b"\0\0\0\0\xff\xff\xff\0"
    grey16 = b"".join(bytes([i * 17] * 3 + [0]) for i in range(16))
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    masks32 = struct.pack("<III", 0xFF0000, 0x00FF00, 0x0000FF)
    odd32 = struct.pack("<IIII", 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)
    return {
        "mono_3x2": bmp(3, 2, 1, b"\xa0\0\0\0\x40\0\0\0", grey2),
        "index4_5x1": bmp(5, 1, 4, b"\x01\x23\x40\0", grey16),
        "index8_topdown": bmp(2, -2, 8, b"\x00\x01\0\0\x01\x00\0\0", grey2, colours=2),
        "index8_outside_palette": bmp(2, 1, 8, b"\x00\x05\0\0", grey2, colours=2),
        "rgb555_2x2": bmp(2, 2, 16, bytes(range(8))),
        "rgb565_bitfields": bmp(3, 1, 16, bytes(range(6)) + b"\0\0", compression=3,
                                masks=masks565),
        "rgb24_3x2": bmp(3, 2, 24, bytes(range(24))),
        "rgb32_bitfields_v4": bmp(2, 1, 32, bytes(range(8)), header=108, compression=3,
                                  masks=masks32),
        "masked32_v5": bmp(1, 2, 32, bytes(range(8)), header=124, compression=3, masks=odd32),
        "core_header": bmp(2, 2, 8, b"\x00\x01\0\0\x01\x00\0\0",
                           b"".join(bytes([i, i, i]) for i in range(256)), header=12),
        "gap_before_pixels": bmp(1, 1, 24, b"\x10\x20\x30\0", offset=80),
        "rle8_refused": bmp(2, 1, 8, b"\x02\x00\x00\x01", grey2, compression=1),
        "truncated_rows": bmp(4, 4, 24, bytes(12)),
        "size_field_too_large": bmp(1, 1, 24, b"\0\0\0\0", size=1000),
        "not_bmp": b"PK\x03\x04",
    }


# Error-record target: steps separated by a non-zero byte; ops 0 set, 2 set with text (choice
# byte: below 20 null text, 20-3F 255 + choice % 8 bytes, else a u16 length), 4 null fetch
# (40 toggles an unterminated answer, 50 sets the set call's answer), 5 fetch.
def errors_seeds():
    more = b"\x01"
    fetch = bytes([5])
    return {
        "set_and_fetch": more.join([bytes([0, 0, 0x67, 2, 1, 1]), fetch,
                                    bytes([0, 1]) + struct.pack("<I", 0x10000) +
                                    bytes([0x6A, 1, 3, 4]), fetch]),
        "text_lengths": more.join([bytes([2, 0x6A, 1, 2, 3, 0xFF]) + u16(n) + ramp(n, 1, 1) +
                                   more + fetch for n in (0, 1, 258, 259, 260, 300)]),
        "text_then_info_keeps_text": more.join([bytes([2, 0x6A, 1, 2, 3, 0x3C]) + ramp(259, 1),
                                                bytes([0, 0, 0x67, 2, 1, 1]), fetch]),
        "null_text_and_null_fetch": more.join([bytes([2, 0x6A, 1, 2, 3, 0]), fetch,
                                               bytes([4, 0])]),
        "unterminated_answer": more.join([bytes([4, 0x40]), fetch, bytes([4, 0x40]), fetch]),
        "set_answer": more.join([bytes([4, 0x50]) + struct.pack("<i", -7),
                                 bytes([0, 0, 0x67, 2, 1, 1])]),
    }


# Host target: steps separated by a non-zero byte; ops 0 type name, 1 blocks, 2 dialogs (native
# only), 3 drive and directory.
def host_seeds():
    more = b"\x01"
    getcur = bytes([3, 1])
    make_block = bytes([1, 0, 0, 1]) + u16(10) + ramp(10)
    copy = bytes([1, 4, 0, 0, 0])

    # A window with its four sides; with others made before it, a byte says it has no owner.
    def window(left, top, right, bottom, visible=1, first=False):
        c = lambda v: u16(v + 1000)
        return bytes([2, 0]) + c(left) + c(top) + b"\x01" + c(right) + b"\x01" + c(bottom) + \
            bytes([visible]) + (b"" if first else b"\x00")

    return {
        "type_names": more.join(bytes([0, image, code, 40]) for image, code in
                                [(1, 4), (1, 9), (1, 0x31), (0, 32), (0, 43), (1, 0x40),
                                 (0, 0x41)]),
        "copy_block": more.join([make_block, copy]),
        "copy_discarded": more.join([make_block, bytes([1, 3, 0]), copy]),
        "copy_freed_and_foreign": more.join([make_block, bytes([1, 2, 0]), bytes([1, 4, 0]),
                                             bytes([1, 4, 1]) + struct.pack("<I", 0x12345671)]),
        "copy_refused": more.join([make_block, bytes([1, 4, 0, 0, 0xF0])]),
        "dialog_on_screen_and_window": more.join([
            window(100, 100, 401, 301, first=True), bytes([2, 3, 0, 0, 1]),
            window(1500, 700, 1900, 1000), bytes([2, 3, 1, 0, 1, 5]),
            bytes([2, 2, 1]), bytes([2, 3, 1, 0, 0xC1, 3])]),
        "directories": more.join([bytes([3, 2, 1, 0x30, 1]), getcur, bytes([3, 2, 1, 0x30, 4]),
                                  bytes([3, 2, 1, 0x30, 2]), bytes([3, 0])]),
        "drive_c_and_long_path": more.join([bytes([3, 2, 4, 0]), getcur,
                                            bytes([3, 2, 1, 0x30, 0xD0]),
                                            bytes([3, 2, 1, 0x30, 0xD8]), getcur,
                                            bytes([3, 2, 0, 0]), bytes([3, 2, 6, 0, 0])]),
    }


def main():
    for family, seeds in [("mem", mem_seeds()), ("resample", resample_seeds()),
                          ("palette", pal_seeds()), ("errors", errors_seeds()),
                          ("host", host_seeds()), ("bmp", bmp_seeds())]:
        folder = os.path.join(HERE, "corpus", family)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the seed corpus of the z32resize targets, png, jpeg, tiff and tool: PNG files of every
colour type, bit depth and interlacing with the chunks the tool carries over, JPEG and TIFF
files of each kind and compression the tool reads (made with Pillow, and left out without it),
and BMP files under command lines. The byte layouts follow the readers at the top of png_fuzzer.cc and
tool_fuzzer.cc. Every PNG made is checked with Pillow when it is there."""
import io
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"\x89PNG\r\n\x1a\n"

# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """Samples of one row (already flattened over channels) as bytes at depth bits each."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = acc << depth | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png(width, height, colour, depth, interlace=False, extra=b"", after=b"", palette=None,
        seed=1, plte=None):
    """A PNG file of a varied picture; extra chunks go before IDAT, after ones after it."""
    channels = CHANNELS[colour]
    most = (1 << depth) - 1
    if colour == 3:
        most = min(most, len(palette) // 3 - 1)
    pixels = [[[(seed + x * 37 + y * 91 + c * 53) % (most + 1) for c in range(channels)]
               for x in range(width)] for y in range(height)]
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw.append(0)
            raw += pack_row([s for x in xs for s in pixels[y][x]], depth)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlace else 0)
    body = chunk(b"IHDR", ihdr)
    if palette is not None:
        body += chunk(b"PLTE", palette if plte is None else plte)
    body += extra + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + after + chunk(b"IEND", b"")
    return SIGNATURE + body


def palette(n):
    return bytes((i * 73 + c * 29) & 0xFF for i in range(n) for c in range(3))


def phys(x, y, unit):
    return chunk(b"pHYs", struct.pack(">IIB", x, y, unit))


def iccp(name, profile):
    return chunk(b"iCCP", name + b"\0\0" + zlib.compress(profile))


def icc_profile():
    """The smallest profile libpng takes: a 132-byte header and an empty tag table."""
    body = bytearray(132)
    struct.pack_into(">I", body, 0, 132)
    body[8] = 2  # version 2
    body[12:16] = b"mntr"
    body[16:20] = b"RGB "
    body[20:24] = b"XYZ "
    body[36:40] = b"acsp"
    struct.pack_into(">iii", body, 68, 63190, 65536, 54061)  # D50 illuminant
    return bytes(body)


def png_seeds():
    s = {}
    depths = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
    names = {0: "grey", 2: "rgb", 3: "palette", 4: "grey_alpha", 6: "rgba"}
    for colour, ds in depths.items():
        for depth in ds:
            for interlace in (False, True):
                pal = palette(min(1 << depth, 200)) if colour == 3 else None
                w, h = (9, 7) if interlace else (5, 3)
                name = "%s%d%s" % (names[colour], depth, "_adam7" if interlace else "")
                s[name] = png(w, h, colour, depth, interlace, palette=pal, seed=depth + colour)
    # The chunks the tool carries into a PNG output, and transparency of each kind.
    s["palette4_trns"] = png(4, 3, 3, 4, palette=palette(12),
                             extra=chunk(b"tRNS", bytes([0, 128, 255, 7])))
    s["grey8_key"] = png(4, 2, 0, 8, extra=chunk(b"tRNS", struct.pack(">H", 1)))
    s["grey2_key"] = png(6, 2, 0, 2, extra=chunk(b"tRNS", struct.pack(">H", 3)))
    s["rgb8_key"] = png(3, 3, 2, 8, extra=chunk(b"tRNS", struct.pack(">HHH", 1, 38, 75)))
    s["rgb8_colour_chunks"] = png(
        3, 2, 2, 8,
        extra=chunk(b"gAMA", struct.pack(">I", 45455)) +
        chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000,
                                   6000)) + phys(3780, 3780, 1))
    s["rgb8_srgb"] = png(2, 2, 2, 8, extra=chunk(b"sRGB", b"\x00") +
                         chunk(b"gAMA", struct.pack(">I", 45455)))
    s["rgba8_iccp"] = png(2, 3, 6, 8, extra=iccp(b"test profile", icc_profile()))
    s["grey8_aspect"] = png(3, 2, 0, 8, extra=phys(2, 1, 0))
    s["palette8_text_after"] = png(3, 1, 3, 8, palette=palette(3),
                                   after=chunk(b"tEXt", b"Comment\0seed"))
    s["rgb8_text_chunks"] = png(2, 1, 2, 8, extra=chunk(b"tEXt", b"Title\0x") +
                                chunk(b"zTXt", b"Note\0\0" + zlib.compress(b"text")) +
                                chunk(b"iTXt", b"Key\0\0\0\0\0value") +
                                chunk(b"sPLT", b"p\0\x08" + b"\1\2\3\4\0\5"))
    s["palette1_wide"] = png(70, 2, 3, 1, palette=palette(2))
    s["grey8_tall"] = png(1, 60, 0, 8)
    # Faults found before: a text chunk declaring 2 GiB (memory taken on trust), and a
    # resolution no BMP reader takes (written as BMP, refused on reading).
    s["found_text_chunk_declares_2gib"] = (SIGNATURE + chunk(b"IHDR", struct.pack(
        ">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + struct.pack(">I", 0x7FFFFFF0) + b"tEXt")
    s["found_phys_above_bmp_range"] = png(2, 2, 2, 8, extra=phys(1000001, 1000001, 1))
    s["found_phys_one_axis_above"] = png(2, 1, 0, 8, extra=phys(3780, 2000000, 1))
    s["found_grey_key_beyond_depth"] = png(4, 2, 0, 8, extra=chunk(b"tRNS", b"\x07\x01"))
    s["rgb8_key_beyond_depth"] = png(2, 2, 2, 8, extra=chunk(b"tRNS", struct.pack(
        ">HHH", 0x100, 0, 0)))
    s["found_srgb_with_other_gamma"] = png(2, 2, 2, 8, extra=chunk(b"sRGB", b"\x00") +
                                           chunk(b"gAMA", struct.pack(">I", 45487)))
    s["srgb_with_other_chromaticities"] = png(2, 1, 2, 8, extra=chunk(b"sRGB", b"\x01") + chunk(
        b"cHRM", struct.pack(">8I", 31000, 33000, 64000, 33000, 30000, 60000, 15000, 6000)))
    s["phys_above_int32"] = png(2, 1, 0, 8, extra=phys(0x80000000, 1, 1))
    s["palette8_index_outside"] = png(4, 1, 3, 8, palette=palette(8), plte=palette(2))
    s["bad_crc"] = png(2, 2, 0, 8)[:-5] + b"\0\0\0\0\0"
    s["truncated_idat"] = png(8, 8, 2, 8)[:60]
    return s


def check_with_pillow(seeds):
    try:
        from PIL import Image
    except ImportError:
        return
    for name, data in seeds.items():
        if name.startswith(("found_text", "bad_", "truncated", "palette8_index")):
            continue
        with Image.open(io.BytesIO(data)) as picture:
            picture.load()


def bmp(width, height, bits, rows, palette=b"", header=40, compression=0, masks=b"",
        density=(2835, 2835)):
    colours = len(palette) // 4
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(rows),
                       density[0], density[1], colours, 0)
    if header > 40:  # the masks lie inside a longer header
        info += (masks + bytes(header - 40))[:header - 40]
        masks = b""
    offset = 14 + header + len(masks) + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + masks +
            palette + rows)


def grey(n):
    return b"".join(bytes([i * 255 // max(n - 1, 1)] * 3) + b"\0" for i in range(n))


def command(options, output, picture):
    """The tool target's input: a count, three bytes per option, the output's byte, the file."""
    return bytes([len(options)]) + b"".join(bytes(o) for o in options) + bytes([output]) + picture


# Option kinds of tool_fuzzer.cc (kind, value, second), and output names by index.
NEAREST, BILINEAR = (0, 1, 0), (0, 0, 0)
OUT_BMP, OUT_PNG, OUT_NONE, OUT_STDOUT, OUT_TXT = 0, 1, 2, 3, 6


def size(w, h):
    return (2, w - 1, h - 1)


def tool_seeds():
    s = {}
    odd = struct.pack("<4I", 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)
    pictures = {
        "mono": bmp(13, 3, 1, b"\xa5\x5a\0\0" * 3, grey(2)),
        "index4": bmp(5, 2, 4, b"\x01\x23\x40\0" * 2, grey(16)),
        "index8_topdown": bmp(3, -2, 8, b"\x00\x01\x02\0" * 2, grey(3)),
        "rgb555": bmp(2, 2, 16, bytes(range(8))),
        "rgb565": bmp(3, 1, 16, bytes(range(6)) + b"\0\0", compression=3,
                      masks=struct.pack("<3I", 0xF800, 0x07E0, 0x001F)),
        "rgb24": bmp(3, 2, 24, bytes(range(24))),
        "rgb32_alpha_v4": bmp(2, 1, 32, bytes(range(8)), header=108, compression=3,
                              masks=struct.pack("<4I", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "rgb32": bmp(2, 2, 32, bytes(range(16))),
        "masked32": bmp(1, 2, 32, bytes(range(8)), header=40, compression=3, masks=odd[:12]),
        "masked32_alpha_v5": bmp(2, 2, 32, bytes(range(16)), header=124, compression=3,
                                 masks=odd),
        "density_edge": bmp(2, 1, 24, bytes(8), density=(1000000, 0)),
    }
    plans = [
        ("scale_up_bmp", [size(7, 5), NEAREST], OUT_BMP),
        ("width_png", [(3, 0, 10), BILINEAR], OUT_PNG),
        ("height_none_format", [(4, 0, 3), (6, 0, 0)], OUT_NONE),
        ("scale_half_stdout", [(5, 0, 4)], OUT_STDOUT),
        ("edge_sides", [(2, 0x87, 0x88)], OUT_BMP),
        ("max_input_small", [size(2, 2), (7, 1, 0)], OUT_BMP),
        ("info", [(10, 0, 0)], 0xFF),
        ("format_mismatch", [size(2, 2), (6, 1, 0)], OUT_BMP),
        ("unknown_extension", [size(2, 2)], OUT_TXT),
        ("scale_edges", [(5, 0x80, 6)], OUT_PNG),
    ]
    for i, (plan, options, output) in enumerate(plans):
        for j, (name, picture) in enumerate(pictures.items()):
            if (i + j) % 3 == 0 or plan in ("scale_up_bmp", "width_png"):
                s["%s_%s" % (plan, name)] = command(options, output, picture)
    s["png_input_to_bmp"] = command([size(3, 3)], OUT_BMP,
                                    png(3, 2, 6, 8, extra=phys(1000001, 5, 1)))
    return s


def picture(mode, width, height, seed=1):
    from PIL import Image
    im = Image.new("RGB", (width, height))
    im.putdata([((seed + x * 37) % 256, (y * 91) % 256, (x * y * 53 + seed) % 256)
                for y in range(height) for x in range(width)])
    return im.convert(mode)


def saved(im, **options):
    out = io.BytesIO()
    im.save(out, **options)
    return out.getvalue()


# A small EXIF block (orientation 6) and an ICC profile long enough for two JPEG markers.
EXIF = b"Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0"


def jpeg_seeds():
    icc = bytes(i % 251 for i in range(70000))
    return {
        "colour": saved(picture("RGB", 17, 11), format="JPEG"),
        "colour_444": saved(picture("RGB", 9, 9), format="JPEG", subsampling=0),
        "colour_progressive": saved(picture("RGB", 20, 12), format="JPEG", progressive=True),
        "grey": saved(picture("L", 13, 7), format="JPEG", quality=50),
        "grey_progressive": saved(picture("L", 8, 24), format="JPEG", progressive=True),
        "metadata": saved(picture("RGB", 6, 5), format="JPEG", dpi=(300, 150), exif=EXIF,
                          icc_profile=icc),
        "cmyk": saved(picture("CMYK", 4, 4), format="JPEG"),
        "restarts": saved(picture("RGB", 32, 16), format="JPEG", restart_marker_blocks=1),
    }


def tiff_seeds():
    seeds = {}
    for mode, compressions in (("1", (None, "group3", "group4", "packbits")),
                               ("L", (None, "tiff_lzw", "tiff_adobe_deflate")),
                               ("P", (None, "tiff_lzw")),
                               ("RGB", (None, "tiff_lzw", "tiff_adobe_deflate", "packbits")),
                               ("RGBA", ("tiff_lzw", "tiff_adobe_deflate"))):
        for compression in compressions:
            name = "%s_%s" % (mode.lower() if mode != "1" else "mono", compression or "none")
            seeds[name] = saved(picture(mode, 23, 9), format="TIFF", compression=compression,
                                dpi=(200, 200))
    page = picture("L", 5, 4)
    seeds["pages"] = saved(page, format="TIFF", save_all=True, append_images=[page, page])
    seeds["icc"] = saved(picture("RGB", 4, 3), format="TIFF", icc_profile=bytes(range(200)))
    seeds["cmyk"] = saved(picture("CMYK", 4, 4), format="TIFF")
    seeds["jpeg"] = saved(picture("RGB", 16, 16), format="TIFF", compression="jpeg")
    return seeds


def main():
    png_set = png_seeds()
    check_with_pillow(png_set)
    # The png target takes its first 8 bytes as choices in place of the signature.
    choices = [b"\0" * 8, b"\1\x07\x05" + b"\0" * 5, b"\0\x02\x40" + b"\0" * 5,
               b"\1\x50\x01" + b"\0" * 5]
    targets = {
        "png": {name: choices[i % len(choices)] + data[8:]
                for i, (name, data) in enumerate(sorted(png_set.items()))},
        "tool": tool_seeds(),
    }
    # The jpeg and tiff targets take 8 bytes of choices before the whole file.
    try:
        made = {"jpeg": jpeg_seeds(), "tiff": tiff_seeds()}
    except ImportError:
        print("Pillow is needed for the jpeg and tiff seeds; they are left as they are",
              file=sys.stderr)
        made = {}
    for target, seeds in made.items():
        targets[target] = {name: choices[i % len(choices)] + data
                           for i, (name, data) in enumerate(sorted(seeds.items()))}
    for target, seeds in targets.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print("%s: %d seeds" % (target, len(seeds)), file=sys.stderr)


if __name__ == "__main__":
    main()

"""BMP fixtures, a raw BMP parser and a reference of the library's scaling, for the tool's tests.

Everything here is written from the BMP layout and the scaling rules themselves, sharing nothing
with the tool: fixtures are packed by hand, outputs are parsed field by field, and expected
pixels come from the coordinate map, nearest-neighbour and bilinear rules worked in Python.
"""

import struct

BI_RGB = 0
BI_RLE8 = 1
BI_RLE4 = 2
BI_BITFIELDS = 3

MASKS_555 = (0x7C00, 0x03E0, 0x001F, 0)
MASKS_565 = (0xF800, 0x07E0, 0x001F, 0)


# ---- Writing fixtures ----------------------------------------------------------------------------


def pack_row(bits, values):
    """Packs one row of raw pixel values (indices, 16-bit words, 24/32-bit integers) and pads it
    to 4 bytes."""
    out = bytearray()
    if bits < 8:
        per_byte = 8 // bits
        for start in range(0, len(values), per_byte):
            byte = 0
            for i, v in enumerate(values[start:start + per_byte]):
                byte |= v << (8 - bits * (i + 1))
            out.append(byte)
    else:
        size = bits // 8
        for v in values:
            out += v.to_bytes(size, "little")
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def make_bmp(width, height, bits, rows, palette=(), header=40, top_down=False,
             compression=BI_RGB, masks=None, density=(2835, 2835), colours_used=None,
             planes=1, image_size=None, pad_rows=True):
    """A BMP file. rows are in file order; palette entries are (r, g, b). header is 12, 40, 108
    or 124; bit-field masks go after a 40-byte header or inside a longer one."""
    data = b"".join(pack_row(bits, r) if pad_rows else r for r in rows)
    if header == 12:
        # A core header has no colour count: the palette always holds 2^bits entries.
        palette = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette) if bits <= 8 else 0)
        info = struct.pack("<IHHHH", 12, width, height, planes, bits)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        used = len(palette) if colours_used is None else colours_used
        info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height,
                           planes, bits, compression,
                           len(data) if image_size is None else image_size,
                           density[0], density[1], used, 0)
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
        m = tuple(masks or (0, 0, 0, 0))
        if header == 40:
            if compression == BI_BITFIELDS:
                info += struct.pack("<III", *m[:3])
        else:
            info += struct.pack("<IIII", *m)
            info += struct.pack("<I", 0x73524742) + bytes(36 + 12)  # sRGB, no end points
            if header == 124:
                info += struct.pack("<IIII", 4, 0, 0, 0)  # intent, no profile
    offset = 14 + len(info) + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + table + data


# ---- Parsing outputs -----------------------------------------------------------------------------


class Bmp:
    """The fields and raw pixels of a BMP file, rows in file order."""

    def __init__(self, blob):
        if blob[:2] != b"BM":
            raise ValueError("no BM signature")
        self.file_size_field, self.offset = struct.unpack_from("<I", blob, 2)[0], \
            struct.unpack_from("<I", blob, 10)[0]
        self.header = struct.unpack_from("<I", blob, 14)[0]
        if self.header == 12:
            self.width, self.height, self.planes, self.bits = struct.unpack_from("<HHHH", blob, 18)
            self.compression, self.image_size, self.density = BI_RGB, 0, (0, 0)
            self.top_down, used, entry = False, 0, 3
        else:
            (self.width, height, self.planes, self.bits, self.compression, self.image_size,
             xd, yd, used, _) = struct.unpack_from("<iiHHIIiiII", blob, 18)
            self.density = (xd, yd)
            self.top_down = height < 0
            self.height = abs(height)
            entry = 4
        self.masks = (0, 0, 0, 0)
        position = 14 + self.header
        if self.compression == BI_BITFIELDS:
            if self.header == 40:
                self.masks = struct.unpack_from("<III", blob, position) + (0,)
                position += 12
            else:
                self.masks = struct.unpack_from("<IIII", blob, 54)
        if self.bits <= 8 and (used == 0 or self.header == 12):
            used = 1 << self.bits
        self.palette = [tuple(blob[position + entry * i + j] for j in (2, 1, 0))
                        for i in range(used)]
        self.stride = (self.width * self.bits + 31) // 32 * 4
        self.rows = []
        for y in range(self.height):
            start = self.offset + y * self.stride
            row = blob[start:start + self.stride]
            if len(row) != self.stride:
                raise ValueError("short pixel data")
            self.rows.append(unpack_row(self.bits, row, self.width))
        self.pixel_end = self.offset + self.height * self.stride

    def picture_rows(self):
        """Rows top first, as a viewer shows them."""
        return self.rows if self.top_down else self.rows[::-1]


def unpack_row(bits, row, width):
    if bits < 8:
        per_byte = 8 // bits
        mask = (1 << bits) - 1
        return [row[x // per_byte] >> (8 - bits * (x % per_byte + 1)) & mask
                for x in range(width)]
    size = bits // 8
    return [int.from_bytes(row[x * size:(x + 1) * size], "little") for x in range(width)]


# ---- Reference scaling ---------------------------------------------------------------------------


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def axis_map(src, dst):
    """(index, fraction) per destination position: positions i * src / dst when enlarging,
    i * (src - 1) / (dst - 1) when shrinking, formed in double and rounded to single precision."""
    if dst < src:
        numerator, divisor = src - 1, max(dst - 1, 1)
    else:
        numerator, divisor = src, dst
    numerator, divisor = f32(numerator), f32(divisor)
    out = []
    for i in range(dst):
        position = f32(i * numerator / divisor)
        index = int(position)
        if index >= src:
            out.append((src - 1, 0))
        else:
            out.append((index, int((position - index) * 65536)))
    return out


def nearest(rows, dst_width, dst_height):
    """Nearest neighbour on any values: a half-way position takes the next source pixel, and
    positions past the last pixel take the last one."""
    src_height, src_width = len(rows), len(rows[0])

    def pick(entry, size):
        index, fraction = entry
        return min(index + (fraction >= 0x8000), size - 1)

    columns = [pick(e, src_width) for e in axis_map(src_width, dst_width)]
    return [[rows[pick(e, src_height)][x] for x in columns]
            for e in axis_map(src_height, dst_height)]


def bilinear(rows, dst_width, dst_height):
    """Bilinear interpolation of rows of byte tuples, per byte, in the library's fixed point:
    differences halved and quartered, each product shifted on its own, results clamped."""
    src_height, src_width = len(rows), len(rows[0])
    columns = axis_map(src_width, dst_width)
    out = []
    for sy, fy in axis_map(src_height, dst_height):
        y1 = min(sy + 1, src_height - 1)
        row = []
        for sx, fx in columns:
            x1 = min(sx + 1, src_width - 1)
            fxy = (fy * fx) >> 16
            a, b, c, d = rows[sy][sx], rows[sy][x1], rows[y1][sx], rows[y1][x1]
            last_column = sx == src_width - 1
            pixel = []
            for k in range(len(a)):
                across = 0 if last_column else (b[k] - a[k]) >> 1
                down = (c[k] - a[k]) >> 1
                cross = 0 if last_column else (a[k] - b[k] - c[k] + d[k]) >> 2
                value = ((cross * fxy) >> 14) + ((across * fx) >> 15) + ((down * fy) >> 15) + a[k]
                pixel.append(max(0, min(255, value)))
            row.append(tuple(pixel))
        out.append(row)
    return out


def shift_of(mask):
    return (mask & -mask).bit_length() - 1


def whole_byte_masks(masks):
    return all(m == 0 or (shift_of(m) % 8 == 0 and m >> shift_of(m) == 0xFF) for m in masks)


class Kind:
    """How a pixel layout goes through scaling: the values interpolated for each raw pixel and
    back. grey marks an indexed image whose palette is an even grey ramp (interpolated)."""

    def __init__(self, bits, compression=BI_RGB, masks=None, grey=False):
        self.bits, self.compression, self.grey = bits, compression, grey
        if bits == 16 and masks is None:
            masks = MASKS_555
        self.masks = tuple(masks) if masks else (0, 0, 0, 0)

    @property
    def indexed(self):
        return self.bits <= 8

    @property
    def is_565(self):
        return self.bits == 16 and self.masks[:3] == MASKS_565[:3]

    @property
    def unaligned(self):
        return self.bits == 32 and self.compression == BI_BITFIELDS and \
            not whole_byte_masks(self.masks)

    def to_channels(self, raw):
        if self.indexed:
            return (raw,)
        if self.bits == 16:
            wide = 6 if self.is_565 else 5
            top = raw >> (11 if self.is_565 else 10) & 31
            middle = raw >> 5 & ((1 << wide) - 1)
            return (top << 3 | 7, middle << (8 - wide) | ((1 << (8 - wide)) - 1), (raw & 31) << 3 | 7)
        if self.unaligned:
            return tuple((raw & m) >> shift_of(m) if m else 0 for m in self.masks)
        return tuple(raw >> (8 * k) & 255 for k in range(self.bits // 8))

    def from_channels(self, channels):
        if self.indexed:
            return channels[0]
        if self.bits == 16:
            if self.is_565:
                return (channels[0] >> 3) << 11 | (channels[1] >> 2) << 5 | channels[2] >> 3
            return (channels[0] >> 3) << 10 | (channels[1] >> 3) << 5 | channels[2] >> 3
        if self.unaligned:
            return sum((v << shift_of(m)) & m for v, m in zip(channels, self.masks) if m)
        return sum(v << (8 * k) for k, v in enumerate(channels))

    def scale(self, rows, width, height, method):
        """Expected raw output rows (file order) for raw input rows (file order)."""
        interpolated = method == "bilinear" and (not self.indexed or (self.grey and self.bits > 1))
        if not interpolated and not self.is_565 and not self.unaligned:
            return nearest(rows, width, height)  # whole pixels copied, bit 15 of 5-5-5 included
        channels = [[self.to_channels(v) for v in row] for row in rows]
        scaled = (bilinear if interpolated else nearest)(channels, width, height)
        return [[self.from_channels(p) for p in row] for row in scaled]

    def colour(self, raw, palette):
        """What an RGB reader should show for a raw pixel, as (r, g, b[, a]) or, for 16-bit
        pixels, as their 5- and 6-bit fields."""
        if self.indexed:
            return palette[raw]
        if self.bits == 16:
            if self.is_565:
                return (raw >> 11 & 31, raw >> 5 & 63, raw & 31)
            return (raw >> 10 & 31, raw >> 5 & 31, raw & 31)
        if self.bits == 24 or self.compression == BI_RGB:
            return (raw >> 16 & 255, raw >> 8 & 255, raw & 255)
        values = tuple((raw & m) >> shift_of(m) for m in self.masks if m)
        return values

    def reader_colour(self, pixel):
        """A reader's decoded pixel in the terms of colour()."""
        if self.bits == 16:
            return (pixel[0] >> 3, pixel[1] >> (2 if self.is_565 else 3), pixel[2] >> 3)
        return tuple(pixel)

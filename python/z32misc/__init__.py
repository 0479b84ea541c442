"""z32misc for numpy arrays and Pillow images: bit-exact image scaling, pixel conversions and
bit packing, through the z32misc shared library.

    import numpy as np, z32misc
    small = np.array([[0, 100], [200, 50]], dtype=np.uint8)
    z32misc.resample(small, (4, 4))              # (width, height), as Pillow gives sizes

Pixels by array kind (rows are the first axis, counted from the first row in memory):

    dtype and shape                 pixels                                       bits a pixel
    (h, w) bool                     1-bit pixels, always nearest neighbour                  1
    (h, w) uint8                    grey levels                                             8
    (h, w) uint8, indexed=True      palette indices, always nearest neighbour               8
    (h, w) uint16, pixels="555"     5-5-5 words (bit 15 outside the colour)                16
    (h, w, 3) uint8                 3-byte pixels                                          24
    (h, w, 4) uint8                 4-byte pixels                                          32

A (h, w) uint16 array without pixels="555" is refused: it is the usual kind of a 16-bit grey
picture, which taken as 5-5-5 words would come back as other colours.

Bytes are kept in memory order: the library treats each byte of a pixel as a channel of its
own and never reorders them, so RGB stays RGB and BGR stays BGR. Every build of the library
and every instruction set it picks gives the same bytes. help(z32misc.resample) says where
the samples fall; shrinking samples the source, it does not average it.

Threads: the library reads Z32MISC_THREADS once, when it is loaded, that is when z32misc is
first imported; a change of os.environ after that has no effect. Unset or 1, every call runs
on the caller's thread; a number N, at most N threads a call (the caller's included, at most
64); 0 or auto, the processor count (at most 16); anything else counts as 1. Only large calls
are shared out (from about 1 MiB written by bilinear interpolation, 4 MiB by nearest
neighbour), and the bytes are the same for every setting. Calls release the interpreter lock.

The library is found beside this package, in the library folder of the prefix it was installed
in, or by the system loader; the environment variable Z32MISC_LIBRARY names another file.
A failure the library reports raises Z32Error with its record's group, function, step, reason
and text; bad arguments raise ValueError before any call is made or anything is allocated.
"""
import ctypes
import numbers

import numpy as np

from ._library import REASONS, Z32Error, last_record, lib, library_path, raise_last

__version__ = "3.0.0"
__all__ = [
    "Z32Error", "resample", "resample_image", "pack_bits", "unpack_bits",
    "convert_888_to_555", "convert_555_to_888", "convert_888_to_565", "convert_565_to_888",
    "convert_565_to_555", "library_path", "REASONS", "MAX_OUTPUT_BYTES",
]

# Codes of the library's Resample.
_MONO, _INDEX, _GRAY, _555, _RGB24, _RGB32 = 1, 8, 9, 16, 24, 32
_METHODS = {"nearest": 1, "bilinear": 2}
# Pillow's filter numbers (Image.NEAREST, Image.BILINEAR and their Image.Resampling members)
# for the two methods; its others (1 LANCZOS, 3 BICUBIC, 4 BOX, 5 HAMMING) are refused.
_PILLOW_METHODS = {0: 1, 2: 2}
_MAX_SOURCE_SIDE = 65536  # the library holds source indices in 16 bits
_MAX_INT = 0x7FFFFFFF
_MAX_COUNT = 0xFFFFFFFF
# Results are kept below 2 GiB unless the caller allows more, as z32resize keeps its outputs.
MAX_OUTPUT_BYTES = 0x7FFFFFFF
# The library's sample positions: a source index and a fraction, 4 bytes each, for every
# destination column and row.
_POSITION_BYTES = 8
_ACCEPTED = ("(h, w) bool or uint8, (h, w, 3) or (h, w, 4) uint8, or (h, w) uint16 with "
             "pixels=\"555\"")


def _ptr(array):
    return ctypes.c_void_p(array.ctypes.data)


def _as_pixels(array, name, dtypes):
    """The array as a C-contiguous ndarray of one of dtypes (copied only if it is not one)."""
    if not isinstance(array, np.ndarray):
        raise ValueError(f"{name} must be a numpy array, not {type(array).__name__}")
    if array.dtype not in [np.dtype(d) for d in dtypes]:
        wanted = " or ".join(str(np.dtype(d)) for d in dtypes)
        raise ValueError(f"{name} must have dtype {wanted}, not {array.dtype}")
    return np.ascontiguousarray(array)


def _output(out, shape, dtype, source):
    """out checked against the result's shape and dtype, or a new array."""
    if out is None:
        return np.empty(shape, dtype)
    if not isinstance(out, np.ndarray):
        raise ValueError(f"out must be a numpy array, not {type(out).__name__}")
    if out.shape != tuple(shape) or out.dtype != np.dtype(dtype):
        raise ValueError(f"out must be a {np.dtype(dtype)} array of shape {tuple(shape)}, "
                         f"not {out.dtype} {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out must be writeable")
    if np.may_share_memory(out, source):
        raise ValueError("out must not overlap the input")
    return out


def _side(value, what, least=1):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{what} must be an integer, not {value!r}")
    value = int(value)
    if value < least or value > _MAX_INT:
        raise ValueError(f"{what} must be between {least} and {_MAX_INT}, not {value}")
    return value


def _size(size):
    try:
        width, height = size
    except (TypeError, ValueError):
        raise ValueError(f"size must be a pair (width, height), not {size!r}") from None
    return _side(width, "width"), _side(height, "height")


def _method(method):
    if isinstance(method, str):
        if method in _METHODS:
            return _METHODS[method]
    elif isinstance(method, numbers.Integral) and not isinstance(method, (bool, np.bool_)):
        if int(method) in _PILLOW_METHODS:
            return _PILLOW_METHODS[int(method)]
    raise ValueError(f"method must be one of {', '.join(_METHODS)}, or Pillow's Image.NEAREST "
                     f"or Image.BILINEAR, not {method!r}")


def _check_source(width, height):
    if width > _MAX_SOURCE_SIDE or height > _MAX_SOURCE_SIDE:
        raise ValueError(f"sources are scaled up to {_MAX_SOURCE_SIDE} pixels a side, "
                         f"not {width} x {height}")


def _check_output(result_bytes, width, height, max_bytes):
    """Refuses a result that would take more than max_bytes, counting its pixels and the
    library's sample positions, which grow with its sides."""
    if isinstance(max_bytes, (bool, np.bool_)) or not isinstance(max_bytes, numbers.Integral) \
            or max_bytes < 0:
        raise ValueError(f"max_bytes must be a non-negative integer, not {max_bytes!r}")
    needed = result_bytes + _POSITION_BYTES * (width + height)
    if needed > max_bytes:
        raise ValueError(f"a {width} x {height} result takes {needed} bytes with its sample "
                         f"positions, more than max_bytes={max_bytes}; pass a larger max_bytes "
                         "to allow it")


def _call_resample(code, src, sw, sh, dst, dw, dh, method):
    if lib.Resample(code, _ptr(src), sw, sh, _ptr(dst), dw, dh, method):
        return
    if min(sw, sh) < 1:
        raise_last("Resample")  # the library reports an empty source
    # With every other argument checked here, only working memory can have failed. The library
    # reports its coordinate map and bilinear cache but not its staging and line buffers, so a
    # record that is no scaling memory report is an older one.
    info = last_record()
    if (info.group, info.function, info.step) in ((106, 1, 16), (106, 1, 18)):
        raise Z32Error("Resample", info.group, info.function, info.step, info.reason, info.text)
    raise MemoryError("Resample: the library could not allocate its working memory")


def _pack_rows(bits):
    """(h, w) bool as packed 1-bit rows: (w + 7) // 8 bytes a row, first pixel in the most
    significant bit, the bits after the last pixel 0."""
    return np.ascontiguousarray(np.packbits(bits, axis=1, bitorder="big"))


def _array_code(array, indexed, pixels):
    """The library's code for the array's pixels, or ValueError naming what is accepted."""
    if pixels is not None and not (isinstance(pixels, str) and pixels == "555"):
        raise ValueError(f"pixels must be \"555\" or None, not {pixels!r}")
    kind = f"{array.dtype} of shape {array.shape}"
    if pixels is not None:
        if indexed:
            raise ValueError("indexed=True and pixels=\"555\" exclude each other")
        if array.ndim != 2 or array.dtype != np.uint16:
            raise ValueError(f"pixels=\"555\" takes (h, w) uint16 5-5-5 words, not {kind}")
        return _555
    if indexed:
        if array.dtype != np.uint8 or array.ndim != 2:
            raise ValueError(f"indexed=True takes (h, w) uint8 palette indices, not {kind}")
        return _INDEX
    if array.ndim == 2 and array.dtype == np.bool_:
        return _MONO
    if array.ndim == 2 and array.dtype == np.uint8:
        return _GRAY
    if array.ndim == 2 and array.dtype == np.uint16:
        raise ValueError("a (h, w) uint16 array is scaled only as 5-5-5 words, with "
                         "pixels=\"555\"; 16-bit grey levels are not supported. array must be "
                         f"{_ACCEPTED}")
    if array.ndim == 3 and array.dtype == np.uint8 and array.shape[2] in (3, 4):
        return _RGB24 if array.shape[2] == 3 else _RGB32
    raise ValueError(f"array must be {_ACCEPTED}, not {kind}")


def resample(array, size, method="bilinear", *, indexed=False, pixels=None, out=None,
             max_bytes=MAX_OUTPUT_BYTES):
    """Scales an image array to size = (width, height) and returns the result.

    Arrays by kind (rows are the first axis, first row first in memory):
        (h, w) bool                   1 bit a pixel, always nearest neighbour
        (h, w) uint8                  8-bit grey levels
        (h, w) uint8, indexed=True    8-bit palette indices, always nearest neighbour
        (h, w) uint16, pixels="555"   16-bit 5-5-5 words, interpolated through 8-bit channels,
                                      so bilinear results come back with bit 15 clear
        (h, w, 3) uint8               24 bits, 3 bytes a pixel
        (h, w, 4) uint8               32 bits, 4 bytes a pixel
    A (h, w) uint16 array needs pixels="555": 16-bit grey pictures are refused, not taken as
    colour words. Each byte of a pixel is a channel of its own, kept in memory order.

    method is "nearest", "bilinear" (integer fixed point), or Pillow's Image.NEAREST or
    Image.BILINEAR (Image.Resampling members included).

    Where samples fall, on each axis, for n source pixels scaled to m:
    - enlarging or keeping the size (m >= n): destination pixel i samples source position
      i * n / m. The first destination pixel sits on the first source pixel; the last ones
      fall past the last source pixel, which nearest repeats and bilinear holds as the edge.
    - shrinking (m < n): position i * (n - 1) / (m - 1), so the first and last destination
      pixels sit on the first and last source pixels and the others evenly between; a single
      destination pixel takes the first source pixel.
    Positions are held in single precision and split into a source pixel and the distance past
    it, in 1/65536 of a pixel. Nearest neighbour takes the next source pixel from half-way on;
    bilinear weighs the two neighbours on each axis by that distance.

    Shrinking samples, it does not average: a destination pixel is made from at most the 2 x 2
    source pixels around its position, so pixels between the samples are skipped (thin lines
    may vanish, fine patterns alias). Blur or reduce the source first when every pixel should
    count.

    out, if given, receives the result: an array of the result's shape and dtype, C-contiguous,
    writeable and apart from the input. max_bytes caps the result: its bytes plus 8 for every
    destination column and row (the library's sample positions), at most MAX_OUTPUT_BYTES
    (2 GiB - 1, the cap of z32resize's outputs) unless raised. Working memory comes on top:
    5-5-5 words interpolated are staged at 3 bytes a pixel, 1-bit results at 1.

    Large calls share their rows out to threads only as Z32MISC_THREADS asks; the library reads
    it once, when it is loaded at the first import of z32misc (see help(z32misc)). The bytes are
    the same for every thread count.

    ValueError: an array of another kind, a source side above 65,536, an empty size, a width or
    height that is no integer from 1 to 2,147,483,647, a result beyond max_bytes, a bad method
    or out; all before the library is called or anything allocated.
    Z32Error: the library refused the call: reason 3200 for a source with no pixels, reason
    1001 when its coordinate map or bilinear cache could not be allocated.
    MemoryError: other working memory (staging or line buffers) could not be allocated, which
    the library does not report.
    """
    if not isinstance(array, np.ndarray):
        raise ValueError(f"array must be a numpy array, not {type(array).__name__}")
    dw, dh = _size(size)
    m = _method(method)
    code = _array_code(array, indexed, pixels)
    sh, sw = array.shape[:2]
    _check_source(sw, sh)
    _check_output(dw * dh * array.itemsize * (array.shape[2] if array.ndim == 3 else 1), dw, dh,
                  max_bytes)
    src = np.ascontiguousarray(array)
    result = _output(out, (dh, dw) + array.shape[2:], array.dtype, array)
    if code == _MONO:
        packed = np.empty((dh, (dw + 7) // 8), np.uint8)
        _call_resample(code, _pack_rows(src), sw, sh, packed, dw, dh, m)
        # unpackbits gives 0 and 1, which are the bytes of False and True.
        result[...] = np.unpackbits(packed, axis=1, count=dw, bitorder="big").view(np.bool_)
    else:
        _call_resample(code, src, sw, sh, result, dw, dh, m)
    return result


# Pillow modes and their codes; "1" images are handed over in Pillow's own packed rows, which
# are the library's.
_IMAGE_CODES = {"1": _MONO, "L": _GRAY, "P": _INDEX, "RGB": _RGB24, "RGBA": _RGB32,
                "RGBX": _RGB32}


def resample_image(image, size, method="bilinear", *, max_bytes=MAX_OUTPUT_BYTES):
    """Scales a Pillow image to size = (width, height) and returns a new image of the same mode.

    Modes "1" (1 bit), "L" (8-bit grey), "P" (8-bit palette indices), "RGB" (24 bits), "RGBA"
    and "RGBX" (32 bits); "1" and "P" are always scaled by nearest neighbour. Channels are
    scaled in Pillow's byte order, each on its own; alpha is not premultiplied. method and the
    sample positions are those of resample: "nearest", "bilinear", Image.NEAREST or
    Image.BILINEAR; shrinking samples, it does not average.

    As Pillow's own resize, the result keeps a copy of image.info (dpi, ICC profile,
    transparency and the rest), and a "P" image keeps its palette.

    max_bytes caps the result's pixel bytes (as tobytes() gives them, 1-bit rows packed) plus 8
    for every destination column and row, MAX_OUTPUT_BYTES unless raised. ValueError and
    Z32Error as for resample.
    """
    from PIL import Image

    if not isinstance(image, Image.Image):
        raise ValueError(f"image must be a PIL image, not {type(image).__name__}")
    if image.mode not in _IMAGE_CODES:
        raise ValueError(f"image mode {image.mode!r} is not one of {', '.join(_IMAGE_CODES)}")
    dw, dh = _size(size)
    m = _method(method)
    code = _IMAGE_CODES[image.mode]
    sw, sh = image.size
    _check_source(sw, sh)
    dst_bytes = dh * ((dw + 7) // 8) if code == _MONO else dh * dw * (code // 8)
    _check_output(dst_bytes, dw, dh, max_bytes)
    src = np.frombuffer(image.tobytes(), dtype=np.uint8)
    dst = np.empty(dst_bytes, np.uint8)
    # A copy gives the library a buffer of its own even when Pillow hands back no bytes.
    _call_resample(code, np.array(src), sw, sh, dst, dw, dh, m)
    result = Image.frombytes(image.mode, (dw, dh), dst.tobytes())
    if image.mode == "P":
        palette_mode = image.palette.mode
        result.putpalette(image.getpalette(palette_mode), palette_mode)
    result.info = image.info.copy()
    return result


def _bit_rows(array, name):
    a = _as_pixels(array, name, (np.uint8, np.bool_))
    if a.ndim not in (1, 2):
        raise ValueError(f"{name} must be one row (w,) or rows (h, w), not shape {a.shape}")
    return a


def _row_calls(rows, width, call):
    """Calls call(row_offset, pixel_count) once for all rows when every row ends on a byte
    boundary, else once a row; an empty image still makes one call, which the library refuses."""
    if width % 8 == 0 or rows <= 1:
        if rows * width > _MAX_COUNT:
            raise ValueError(f"at most {_MAX_COUNT} pixels a call, not {rows * width}")
        return call(0, rows * width)
    for row in range(rows):
        if not call(row, width):
            return 0
    return 1


def pack_bits(array, threshold=0, *, out=None):
    """Packs rows of bytes or booleans into 1-bit rows, the layout of 1-bit images.

    array is one row (w,) or rows (h, w) of uint8 or bool. A pixel's bit is set when its byte is
    above threshold (0 to 255). Each row becomes (w + 7) // 8 bytes, first pixel in the most
    significant bit of its first byte; the bits after the last pixel are 0. Returns uint8 of
    shape (..., (w + 7) // 8).
    """
    a = _bit_rows(array, "array")
    if isinstance(threshold, (bool, np.bool_)) or not isinstance(threshold, numbers.Integral) \
            or not 0 <= threshold <= 255:
        raise ValueError(f"threshold must be an integer from 0 to 255, not {threshold!r}")
    width = a.shape[-1]
    rows = 1 if a.ndim == 1 else a.shape[0]
    row_bytes = (width + 7) // 8
    result = _output(out, a.shape[:-1] + (row_bytes,), np.uint8, a)
    src = a.view(np.uint8)
    base_src, base_dst = src.ctypes.data, result.ctypes.data

    def call(row, count):
        return lib.zkMiscMemByteToBit(base_dst + row * row_bytes, base_src + row * width, count,
                                      int(threshold))

    if not _row_calls(rows, width, call):
        raise_last("zkMiscMemByteToBit")
    return result


def unpack_bits(packed, width, ones=255, *, out=None):
    """Expands 1-bit rows into one byte a pixel: 0 for a clear bit, ones (255 or 1) for a set one.

    packed is one row or rows (h, (width + 7) // 8) of uint8 in the layout of pack_bits; the
    bits after the last pixel of a row are not read. Returns uint8 of shape (..., width).
    """
    a = _bit_rows(packed, "packed")
    if a.dtype != np.uint8:
        raise ValueError(f"packed must have dtype uint8, not {a.dtype}")
    width = _side(width, "width", least=0)
    row_bytes = (width + 7) // 8
    if a.shape[-1] != row_bytes:
        raise ValueError(f"rows of {width} pixels are {row_bytes} bytes, not {a.shape[-1]}")
    if ones not in (255, 1) or isinstance(ones, bool):
        raise ValueError(f"ones must be 255 or 1, not {ones!r}")
    function = lib.zkMiscMemBitToByte if ones == 255 else lib.zkMiscMemBitToByte1
    rows = 1 if a.ndim == 1 else a.shape[0]
    result = _output(out, a.shape[:-1] + (width,), np.uint8, a)
    base_src, base_dst = a.ctypes.data, result.ctypes.data

    def call(row, count):
        return function(base_dst + row * width, base_src + row * row_bytes, count)

    if not _row_calls(rows, width, call):
        raise_last("zkMiscMemBitToByte" if ones == 255 else "zkMiscMemBitToByte1")
    return result


def _convert(name, pixels, out, wide_in):
    """Runs conversion function name over every pixel of the array: 3-byte pixels (..., 3) uint8
    when wide_in, else 16-bit words of any shape."""
    if wide_in:
        src = _as_pixels(pixels, "pixels", (np.uint8,))
        if src.ndim < 1 or src.shape[-1] != 3:
            raise ValueError(f"3-byte pixels must be uint8 of shape (..., 3), not {src.shape}")
        shape, count = src.shape[:-1], src.size // 3
        result = _output(out, shape, np.uint16, src)
    else:
        src = _as_pixels(pixels, "pixels", (np.uint16,))
        count = src.size
        if name.endswith("To555"):
            result = _output(out, src.shape, np.uint16, src)
        else:
            result = _output(out, src.shape + (3,), np.uint8, src)
    if count > _MAX_COUNT:
        raise ValueError(f"at most {_MAX_COUNT} pixels a call, not {count}")
    if not getattr(lib, name)(_ptr(result), _ptr(src), count):
        raise_last(name)
    return result


def convert_888_to_555(pixels, *, out=None):
    """3-byte pixels (..., 3) uint8 to 5-5-5 words: byte 0 >> 3 into bits 10-14, byte 1 >> 3
    into bits 5-9, byte 2 >> 3 into bits 0-4, bit 15 clear. Returns uint16 of shape (...)."""
    return _convert("zkMiscMem888To555", pixels, out, True)


def convert_555_to_888(pixels, *, out=None):
    """5-5-5 words to 3-byte pixels, each field at the top of its byte and the bits below it set
    (a field of 0 gives 7); bit 15 is ignored. Returns uint8 of shape (..., 3)."""
    return _convert("zkMiscMem555To888", pixels, out, False)


def convert_888_to_565(pixels, *, out=None):
    """3-byte pixels (..., 3) uint8 to 5-6-5 words: byte 0 >> 3 into bits 11-15, byte 1 >> 2
    into bits 5-10, byte 2 >> 3 into bits 0-4. Returns uint16 of shape (...)."""
    return _convert("zkMiscMem888To565", pixels, out, True)


def convert_565_to_888(pixels, *, out=None):
    """5-6-5 words to 3-byte pixels, each field at the top of its byte and the bits below it
    set. Returns uint8 of shape (..., 3)."""
    return _convert("zkMiscMem565To888", pixels, out, False)


def convert_565_to_555(pixels, *, out=None):
    """5-6-5 words to 5-5-5 words: the middle field loses its lowest bit, bit 15 is cleared.
    Returns uint16 of the same shape."""
    return _convert("zkMiscMem565To555", pixels, out, False)

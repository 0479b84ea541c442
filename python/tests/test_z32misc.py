"""Tests of the z32misc Python module: hand-worked results, the C interface's own results for the
same bytes, every refused argument, the error record and Pillow images."""
import os
import subprocess
import sys

import numpy as np
import pytest

import z32misc

HELPER = os.environ.get("Z32_RESAMPLE_HELPER")
RNG = np.random.default_rng(20261224)


def hexbytes(text):
    return np.array(bytearray.fromhex(text), dtype=np.uint8)


def bits_of(text, width):
    """A row of width pixels from its packed hex bytes, read bit by bit (first pixel in the most
    significant bit), independently of the module."""
    data = bytearray.fromhex(text)
    return np.array([bool(data[i // 8] & (0x80 >> (i % 8))) for i in range(width)])


def pack_by_hand(bits):
    """(h, w) bool as packed rows of (w + 7) // 8 bytes, written bit by bit."""
    h, w = bits.shape
    out = bytearray(h * ((w + 7) // 8))
    for y in range(h):
        for x in range(w):
            if bits[y, x]:
                out[y * ((w + 7) // 8) + x // 8] |= 0x80 >> (x % 8)
    return bytes(out)


# --- Scaling, against hand-worked results ---------------------------------------------------

GREY_CASES = [
    # name, source rows, (width, height), method, expected rows
    ("nearest takes the next pixel at half-way", [[0, 255]], (4, 1), "nearest",
     [[0, 255, 255, 255]]),
    ("bilinear enlarges a row", [[0, 255]], (4, 1), "bilinear", [[0, 127, 255, 255]]),
    ("bilinear 2x2 to 3x3", [[0, 255], [255, 0]], (3, 3), "bilinear",
     [[0, 169, 255], [169, 110, 84], [255, 84, 0]]),
    ("bilinear 2x2 to 4x4", [[0, 100], [200, 50]], (4, 4), "bilinear",
     [[0, 50, 100, 100], [100, 87, 75, 75], [200, 125, 50, 50], [200, 125, 50, 50]]),
    ("bilinear three to five", [[10, 20, 30]], (5, 1), "bilinear", [[10, 15, 21, 27, 30]]),
    ("bilinear shrinks", [[0, 100, 200, 255]], (3, 1), "bilinear", [[0, 150, 255]]),
    ("one pixel fills everything", [[77]], (3, 2), "bilinear", [[77] * 3] * 2),
]


@pytest.mark.parametrize("name,rows,size,method,expected", GREY_CASES,
                         ids=[c[0] for c in GREY_CASES])
def test_grey_results(name, rows, size, method, expected):
    result = z32misc.resample(np.array(rows, dtype=np.uint8), size, method=method)
    assert result.dtype == np.uint8
    assert result.tolist() == expected


def test_indexed_pixels_are_never_interpolated():
    src = np.array([[0, 255]], dtype=np.uint8)
    assert z32misc.resample(src, (4, 1), "bilinear", indexed=True).tolist() == [[0, 255, 255, 255]]


def test_three_byte_pixels_keep_their_byte_order():
    # Each byte is a channel of its own: the first byte stays first.
    src = np.array([[[255, 0, 0], [0, 0, 255]]], dtype=np.uint8)
    result = z32misc.resample(src, (3, 1))
    assert result.tolist() == [[[255, 0, 0], [84, 0, 169], [0, 0, 255]]]


MONO_CASES = [
    # source hex, source width, destination width, expected hex
    ("B1", 8, 16, "9E07"),
    ("B1", 8, 4, "D0"),
    ("B1", 8, 3, "A0"),
    ("B1", 8, 5, "C8"),
    ("B180", 9, 12, "B870"),
    ("80", 1, 10, "FFC0"),
]


@pytest.mark.parametrize("src,sw,dw,expected", MONO_CASES)
@pytest.mark.parametrize("method", ["nearest", "bilinear"])
def test_one_bit_rows(src, sw, dw, expected, method):
    result = z32misc.resample(bits_of(src, sw)[None, :], (dw, 1), method=method)
    assert result.dtype == np.bool_
    assert result[0].tolist() == bits_of(expected, dw).tolist()


def test_one_bit_rows_are_packed_one_by_one():
    # Three rows of ten pixels: each packed row has its own two bytes.
    src = np.array([[True] * 10, [False] * 10, [True, False] * 5])
    result = z32misc.resample(src, (10, 3), "nearest")
    assert np.array_equal(result, src)


def test_555_pixels_lose_bit_15_only_when_interpolated():
    src = np.array([[0xFFFF, 0x8000, 0x1234]], dtype=np.uint16)
    assert z32misc.resample(src, (3, 1), "nearest").tolist() == [[0xFFFF, 0x8000, 0x1234]]
    assert z32misc.resample(src, (3, 1), "bilinear").tolist() == [[0x7FFF, 0x0000, 0x1234]]


def test_out_receives_the_result():
    src = np.array([[0, 100], [200, 50]], dtype=np.uint8)
    out = np.full((4, 4), 7, dtype=np.uint8)
    assert z32misc.resample(src, (4, 4), out=out) is out
    assert out[1].tolist() == [100, 87, 75, 75]


def test_views_are_scaled_as_their_pixels():
    big = RNG.integers(0, 256, size=(12, 10, 4), dtype=np.uint8)
    view = big[::2, 1::3, :3]
    assert np.array_equal(z32misc.resample(view, (7, 5)),
                          z32misc.resample(np.ascontiguousarray(view), (7, 5)))


# --- Scaling, against the C interface ------------------------------------------------------

def c_resample(code, src_bytes, sw, sh, dw, dh, method, dst_bytes):
    proc = subprocess.run([HELPER, str(code), str(sw), str(sh), str(dw), str(dh), str(method),
                           str(len(src_bytes)), str(dst_bytes)], input=src_bytes,
                          stdout=subprocess.PIPE, check=True)
    return proc.stdout


KINDS = [
    # name, code, make(h, w), bytes per pixel (0: packed bits)
    ("bits", 1, lambda h, w: RNG.integers(0, 2, size=(h, w)).astype(bool), 0),
    ("grey", 9, lambda h, w: RNG.integers(0, 256, size=(h, w), dtype=np.uint8), 1),
    ("indexed", 8, lambda h, w: RNG.integers(0, 256, size=(h, w), dtype=np.uint8), 1),
    ("555", 16, lambda h, w: RNG.integers(0, 65536, size=(h, w), dtype=np.uint16), 2),
    ("3 bytes", 24, lambda h, w: RNG.integers(0, 256, size=(h, w, 3), dtype=np.uint8), 3),
    ("4 bytes", 32, lambda h, w: RNG.integers(0, 256, size=(h, w, 4), dtype=np.uint8), 4),
]
SIZES = [((1, 1), (3, 2)), ((7, 5), (16, 11)), ((13, 9), (4, 3)), ((9, 1), (1, 9)),
         ((17, 6), (17, 6)), ((64, 3), (23, 7))]


@pytest.mark.skipif(not HELPER, reason="Z32_RESAMPLE_HELPER names no C helper")
@pytest.mark.parametrize("kind", KINDS, ids=[k[0] for k in KINDS])
@pytest.mark.parametrize("method", ["nearest", "bilinear"])
def test_same_bytes_as_the_c_interface(kind, method):
    name, code, make, bpp = kind
    for (sw, sh), (dw, dh) in SIZES:
        src = make(sh, sw)
        result = z32misc.resample(src, (dw, dh), method, indexed=(name == "indexed"))
        m = z32misc._METHODS[method]
        if bpp == 0:
            expected = c_resample(code, pack_by_hand(src), sw, sh, dw, dh, m,
                                  dh * ((dw + 7) // 8))
            assert pack_by_hand(result) == expected, (sw, sh, dw, dh)
        else:
            expected = c_resample(code, src.tobytes(), sw, sh, dw, dh, m, dh * dw * bpp)
            assert result.tobytes() == expected, (sw, sh, dw, dh)


# --- Refused arguments and the error record -------------------------------------------------

GREY = np.zeros((2, 3), dtype=np.uint8)
BAD_RESAMPLE = [
    ("a list", dict(array=[[0, 1]], size=(2, 2)), "numpy array"),
    ("float pixels", dict(array=np.zeros((2, 2), np.float32), size=(2, 2)), "must be"),
    ("signed pixels", dict(array=np.zeros((2, 2), np.int16), size=(2, 2)), "must be"),
    ("big-endian words", dict(array=np.zeros((2, 2), ">u2"), size=(2, 2)), "must be"),
    ("one axis", dict(array=np.zeros(4, np.uint8), size=(2, 2)), "must be"),
    ("two channels", dict(array=np.zeros((2, 2, 2), np.uint8), size=(2, 2)), "must be"),
    ("five channels", dict(array=np.zeros((2, 2, 5), np.uint8), size=(2, 2)), "must be"),
    ("four axes", dict(array=np.zeros((1, 2, 2, 3), np.uint8), size=(2, 2)), "must be"),
    ("size of one number", dict(array=GREY, size=4), "pair"),
    ("size of three", dict(array=GREY, size=(1, 2, 3)), "pair"),
    ("size of floats", dict(array=GREY, size=(2.0, 2)), "integer"),
    ("size of booleans", dict(array=GREY, size=(True, 2)), "integer"),
    ("negative width", dict(array=GREY, size=(-1, 2)), "between"),
    ("height beyond 32 bits", dict(array=GREY, size=(2, 2**31)), "between"),
    ("unknown method", dict(array=GREY, size=(2, 2), method="cubic"), "method"),
    ("method as a number", dict(array=GREY, size=(2, 2), method=2), "method"),
    ("indexed words", dict(array=np.zeros((2, 2), np.uint16), size=(2, 2), indexed=True),
     "indexed"),
    ("source too wide", dict(array=np.zeros((1, 65537), np.uint8), size=(2, 2)), "65536"),
    ("out of another dtype", dict(array=GREY, size=(2, 2), out=np.zeros((2, 2), np.uint16)),
     "out must be"),
    ("out of another shape", dict(array=GREY, size=(2, 2), out=np.zeros((2, 3), np.uint8)),
     "out must be"),
    ("out not an array", dict(array=GREY, size=(2, 2), out=bytearray(4)), "out must be"),
    ("out not contiguous", dict(array=GREY, size=(2, 2), out=np.zeros((2, 4), np.uint8)[:, ::2]),
     "C-contiguous"),
    ("out read-only", dict(array=GREY, size=(2, 2),
                           out=np.lib.stride_tricks.as_strided(np.zeros(4, np.uint8), (2, 2),
                                                               (2, 1), writeable=False)),
     "writeable"),
    ("out over the input", dict(array=np.zeros((2, 2), np.uint8), size=(2, 2)), "overlap"),
]


@pytest.mark.parametrize("name,kwargs,message", BAD_RESAMPLE, ids=[c[0] for c in BAD_RESAMPLE])
def test_bad_resample_arguments(name, kwargs, message):
    if name == "out over the input":
        kwargs = dict(kwargs, out=kwargs["array"])
    with pytest.raises(ValueError, match=message):
        z32misc.resample(**kwargs)


@pytest.mark.parametrize("array,size", [
    (np.zeros((2, 0), np.uint8), (4, 4)),
    (np.zeros((0, 2, 3), np.uint8), (4, 4)),
    (np.zeros((2, 2), np.uint8), (0, 4)),
    (np.zeros((2, 2), bool), (4, 0)),
    (np.zeros((2, 2), np.uint16), (0, 0)),
])
def test_an_empty_side_raises_the_libraries_report(array, size):
    with pytest.raises(z32misc.Z32Error) as caught:
        z32misc.resample(array, size, "bilinear")
    e = caught.value
    assert (e.group, e.function, e.step, e.reason) == (106, 1, 15, 3200)
    assert "reason 3200 (a width or height below 1)" in str(e)


def platform_faults():
    """The build tree's platform layer, whose test controls make allocations fail; None where
    the library runs over an installed one or on Windows."""
    try:
        import ctypes
        platform = ctypes.CDLL("libz32win.so.3")
        platform.Z32WinFailNth
        return platform
    except (OSError, AttributeError):
        return None


GLOBAL_ALLOC = 1  # fault kind of the platform layer's test controls


@pytest.mark.skipif(platform_faults() is None, reason="no platform test controls")
@pytest.mark.parametrize("array,first", [
    # 5-5-5 pixels interpolated are staged first, which the library does not report.
    (np.zeros((3, 5), np.uint16), MemoryError),
    # Grey pixels: the coordinate map comes first and is reported (step 16).
    (np.zeros((3, 5), np.uint8), (106, 1, 16, 1001)),
    (np.zeros((3, 5), bool), (106, 1, 16, 1001)),
])
def test_each_failed_allocation_raises_what_the_library_told(array, first):
    platform = platform_faults()
    platform.Z32WinResetCounts()
    z32misc.resample(array, (7, 4))
    calls = platform.Z32WinCallCount(GLOBAL_ALLOC)
    assert calls >= 1
    try:
        for nth in range(1, calls + 1):
            platform.Z32WinFailNth(GLOBAL_ALLOC, nth)
            with pytest.raises((MemoryError, z32misc.Z32Error)) as caught:
                z32misc.resample(array, (7, 4))
            e = caught.value
            if isinstance(e, z32misc.Z32Error):
                assert (e.group, e.function, e.step, e.reason) in \
                    ((106, 1, 16, 1001), (106, 1, 18, 1001)), str(e)
            if nth == 1:
                if first is MemoryError:
                    assert isinstance(e, MemoryError)
                else:
                    assert (e.group, e.function, e.step, e.reason) == first
    finally:
        platform.Z32WinResetCounts()
    assert z32misc.resample(array, (7, 4)).shape[:2] == (4, 7)


# --- Conversions ----------------------------------------------------------------------------

CONVERSIONS = [
    # function, source hex, destination hex (memory order)
    (z32misc.convert_888_to_555, "123456", "CA08"),
    (z32misc.convert_555_to_888, "CA08", "173757"),
    (z32misc.convert_888_to_555, "FFFFFF", "FF7F"),
    (z32misc.convert_555_to_888, "0080", "070707"),
    (z32misc.convert_888_to_565, "FF00FF", "1FF8"),
    (z32misc.convert_565_to_888, "1FF8", "FF03FF"),
    (z32misc.convert_888_to_565, "123456", "AA11"),
    (z32misc.convert_565_to_888, "0000", "070307"),
    (z32misc.convert_565_to_555, "FFFF", "FF7F"),
    (z32misc.convert_565_to_555, "E007", "E003"),
]


@pytest.mark.parametrize("function,src,expected", CONVERSIONS)
def test_conversion_results(function, src, expected):
    raw = hexbytes(src)
    pixels = raw.reshape(-1, 3) if function.__name__.startswith("convert_888") \
        else raw.view("<u2")
    assert function(pixels).tobytes().hex().upper() == expected


def test_conversion_round_trips_keep_the_shape():
    rgb = RNG.integers(0, 256, size=(5, 7, 3), dtype=np.uint8)
    words = z32misc.convert_888_to_555(rgb)
    assert words.shape == (5, 7)
    assert np.array_equal(z32misc.convert_555_to_888(words), (rgb & 0xF8) | 7)
    w555 = RNG.integers(0, 65536, size=(3, 4), dtype=np.uint16)
    assert np.array_equal(z32misc.convert_888_to_555(z32misc.convert_555_to_888(w555)),
                          w555 & 0x7FFF)


@pytest.mark.parametrize("function,number", [
    (z32misc.convert_888_to_555, 11), (z32misc.convert_555_to_888, 12),
    (z32misc.convert_888_to_565, 13), (z32misc.convert_565_to_888, 14),
    (z32misc.convert_565_to_555, 15)])
def test_an_empty_run_raises_the_libraries_report(function, number):
    empty = np.zeros((0, 3), np.uint8) if function.__name__.startswith("convert_888") \
        else np.zeros(0, np.uint16)
    with pytest.raises(z32misc.Z32Error) as caught:
        function(empty)
    assert (caught.value.group, caught.value.function, caught.value.step,
            caught.value.reason) == (106, number, 1, 1)


@pytest.mark.parametrize("call,message", [
    (lambda: z32misc.convert_888_to_555(np.zeros((2, 4), np.uint8)), r"\(\.\.\., 3\)"),
    (lambda: z32misc.convert_888_to_555(np.zeros((2, 3), np.uint16)), "dtype uint8"),
    (lambda: z32misc.convert_555_to_888(np.zeros(2, np.int16)), "dtype uint16"),
    (lambda: z32misc.convert_565_to_555(np.zeros(2, np.uint16), out=np.zeros(3, np.uint16)),
     "shape"),
    (lambda: z32misc.convert_565_to_888(np.zeros(2, np.uint16), out=np.zeros((2, 3), np.uint16)),
     "uint8 array"),
])
def test_bad_conversion_arguments(call, message):
    with pytest.raises(ValueError, match=message):
        call()


# --- Bit packing ----------------------------------------------------------------------------

PACK_CASES = [
    # source hex, threshold, expected hex
    ("FF00FFFF000000FF", 1, "B1"),
    ("FF00FF", 1, "A0"),
    ("807F8180", 0x80, "20"),
    ("010203 00FF000000 09", 0, "E880"),
    ("FFFFFFFFFF", 0xFF, "00"),
    ("FFFFFFFFFF", 0xFE, "F8"),
]


@pytest.mark.parametrize("src,threshold,expected", PACK_CASES)
def test_pack_results(src, threshold, expected):
    assert z32misc.pack_bits(hexbytes(src.replace(" ", "")), threshold).tobytes().hex().upper() \
        == expected


@pytest.mark.parametrize("packed,width,ones,expected", [
    ("B1", 8, 255, "FF00FFFF000000FF"),
    ("B1", 8, 1, "0100010100000001"),
    ("B1C0", 10, 255, "FF00FFFF000000FFFFFF"),
])
def test_unpack_results(packed, width, ones, expected):
    assert z32misc.unpack_bits(hexbytes(packed), width, ones).tobytes().hex().upper() == expected


@pytest.mark.parametrize("width", [1, 7, 8, 10, 16, 23])
def test_rows_pack_each_on_their_own(width):
    bits = RNG.integers(0, 2, size=(4, width)).astype(bool)
    packed = z32misc.pack_bits(bits)
    assert packed.shape == (4, (width + 7) // 8)
    assert packed.tobytes() == pack_by_hand(bits)
    assert np.array_equal(z32misc.unpack_bits(packed, width, ones=1), bits.astype(np.uint8))


@pytest.mark.parametrize("call,error", [
    (lambda: z32misc.pack_bits(np.zeros((2, 2, 2), np.uint8)), ValueError),
    (lambda: z32misc.pack_bits(np.zeros(4, np.uint16)), ValueError),
    (lambda: z32misc.pack_bits(np.zeros(4, np.uint8), threshold=256), ValueError),
    (lambda: z32misc.pack_bits(np.zeros(4, np.uint8), threshold=-1), ValueError),
    (lambda: z32misc.pack_bits(np.zeros(4, np.uint8), threshold=1.5), ValueError),
    (lambda: z32misc.unpack_bits(np.zeros(2, np.uint8), 17), ValueError),
    (lambda: z32misc.unpack_bits(np.zeros(2, bool), 16), ValueError),
    (lambda: z32misc.unpack_bits(np.zeros(2, np.uint8), 16, ones=2), ValueError),
    (lambda: z32misc.pack_bits(np.zeros((2, 0), np.uint8)), z32misc.Z32Error),
    (lambda: z32misc.unpack_bits(np.zeros((3, 0), np.uint8), 0), z32misc.Z32Error),
])
def test_bad_bit_arguments(call, error):
    with pytest.raises(error):
        call()


# --- Pillow images --------------------------------------------------------------------------

Image = pytest.importorskip("PIL.Image")

MODES = [("1", (9, 5)), ("L", (13, 7)), ("P", (6, 6)), ("RGB", (11, 4)), ("RGBA", (5, 8)),
         ("RGBX", (7, 3))]


def make_image(mode, size):
    w, h = size
    if mode == "1":
        return Image.fromarray(RNG.integers(0, 2, size=(h, w)).astype(bool))
    if mode in ("L", "P"):
        img = Image.fromarray(RNG.integers(0, 256, size=(h, w), dtype=np.uint8), "L")
        if mode == "P":
            img = img.convert("P")
            img.putpalette(RNG.integers(0, 256, size=768, dtype=np.uint8).tobytes())
            img.info["transparency"] = 3
        return img
    channels = 3 if mode == "RGB" else 4
    return Image.frombytes(mode, size, RNG.integers(0, 256, size=(h, w, channels),
                                                    dtype=np.uint8).tobytes())


@pytest.mark.parametrize("mode,size", MODES)
@pytest.mark.parametrize("method", ["nearest", "bilinear"])
def test_images_keep_their_mode_and_match_the_arrays(mode, size, method):
    img = make_image(mode, size)
    result = z32misc.resample_image(img, (10, 9), method)
    assert result.mode == mode and result.size == (10, 9)
    if mode == "1":
        expected = z32misc.resample(np.asarray(img), (10, 9), method)
        assert np.array_equal(np.asarray(result), expected)
    else:
        raw = np.frombuffer(img.tobytes(), np.uint8).reshape(size[1], size[0], -1)
        if raw.shape[2] == 1:
            raw = raw[:, :, 0]
        expected = z32misc.resample(raw, (10, 9), method, indexed=(mode == "P"))
        assert result.tobytes() == expected.tobytes()
    if mode == "P":
        assert result.getpalette() == img.getpalette()
        assert result.info.get("transparency") == 3


def test_pillow_rgb_stays_in_its_byte_order():
    red = Image.new("RGB", (4, 4), (255, 0, 0))
    assert set(z32misc.resample_image(red, (9, 3)).getdata()) == {(255, 0, 0)}


@pytest.mark.parametrize("call", [
    lambda: z32misc.resample_image(Image.new("LA", (2, 2)), (4, 4)),
    lambda: z32misc.resample_image(Image.new("I;16", (2, 2)), (4, 4)),
    lambda: z32misc.resample_image(np.zeros((2, 2), np.uint8), (4, 4)),
    lambda: z32misc.resample_image(Image.new("L", (2, 2)), (4, 4), method="box"),
])
def test_bad_image_arguments(call):
    with pytest.raises(ValueError):
        call()


# --- Loading --------------------------------------------------------------------------------

def test_version_is_the_projects():
    version = os.environ.get("Z32_PROJECT_VERSION")
    if version:
        assert z32misc.__version__ == version
    assert z32misc._library.MAJOR == int(z32misc.__version__.split(".")[0])
    named = os.environ.get("Z32MISC_LIBRARY")
    if named:
        assert os.path.realpath(z32misc.library_path()) == os.path.realpath(named)


def test_a_library_that_cannot_be_loaded_is_named():
    env = dict(os.environ, Z32MISC_LIBRARY="/nonexistent/libz32misc.so.3")
    proc = subprocess.run([sys.executable, "-c", "import z32misc"], env=env,
                          stderr=subprocess.PIPE, text=True)
    assert proc.returncode != 0
    assert "ImportError: z32misc: cannot load /nonexistent/libz32misc.so.3" in proc.stderr

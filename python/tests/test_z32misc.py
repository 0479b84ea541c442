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
    assert z32misc.resample(src, (3, 1), "nearest", pixels="555").tolist() == \
        [[0xFFFF, 0x8000, 0x1234]]
    assert z32misc.resample(src, (3, 1), "bilinear", pixels="555").tolist() == \
        [[0x7FFF, 0x0000, 0x1234]]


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
        result = z32misc.resample(src, (dw, dh), method, indexed=(name == "indexed"),
                                  pixels="555" if name == "555" else None)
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
    # 1 is the library's nearest but Pillow's LANCZOS: a bare number other than Pillow's
    # NEAREST (0) and BILINEAR (2) is refused.
    ("method as a number", dict(array=GREY, size=(2, 2), method=1), "method"),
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


@pytest.mark.parametrize("array,size,kwargs", [
    (np.zeros((2, 0), np.uint8), (4, 4), {}),
    (np.zeros((0, 2, 3), np.uint8), (4, 4), {}),
    (np.zeros((0, 3), np.uint16), (4, 4), dict(pixels="555")),
    (np.zeros((3, 0), bool), (4, 4), {}),
])
def test_an_empty_source_raises_the_libraries_report(array, size, kwargs):
    with pytest.raises(z32misc.Z32Error) as caught:
        z32misc.resample(array, size, "bilinear", **kwargs)
    e = caught.value
    assert (e.group, e.function, e.step, e.reason) == (106, 1, 15, 3200)
    assert "reason 3200 (a width or height below 1)" in str(e)


class NoLibrary:
    """Stands in for the library where a call must be refused before reaching it."""

    def __getattr__(self, name):
        raise AssertionError(f"the library's {name} was called")


WORDS = np.array([[1000, 1100], [40000, 40100]], dtype=np.uint16)
BAD_SIZES = [
    # name, size, message
    ("zero width", (0, 4), "width must be between 1 and 2147483647, not 0"),
    ("zero height", (4, 0), "height must be between 1 and 2147483647, not 0"),
    ("both zero", (0, 0), "width must be between 1"),
    ("negative width", (-1, 2), "width must be between 1 and 2147483647, not -1"),
    ("negative height", (2, -5), "height must be between 1"),
    ("width beyond 32 bits", (2**31, 1), "width must be between 1 and 2147483647, not 2147483648"),
    ("height far beyond", (1, 2**40), "height must be between"),
    ("float width", (2.0, 2), "width must be an integer"),
    ("numpy float height", (2, np.float64(3)), "height must be an integer"),
    ("text width", ("4", 4), "width must be an integer"),
    ("no height", (4, None), "height must be an integer"),
    ("boolean height", (4, np.bool_(True)), "height must be an integer"),
]
SIZE_SOURCES = [
    # name, array, keyword arguments
    ("grey", np.zeros((2, 2), np.uint8), {}),
    ("bits", np.zeros((2, 2), bool), {}),
    ("5-5-5", WORDS, dict(pixels="555")),
    ("4 bytes", np.zeros((2, 2, 4), np.uint8), {}),
]


@pytest.mark.parametrize("name,size,message", BAD_SIZES, ids=[c[0] for c in BAD_SIZES])
@pytest.mark.parametrize("source", SIZE_SOURCES, ids=[s[0] for s in SIZE_SOURCES])
def test_bad_sizes_are_refused_before_the_library(monkeypatch, name, size, message, source):
    _, array, kwargs = source
    monkeypatch.setattr(z32misc, "lib", NoLibrary())
    with pytest.raises(ValueError, match=message):
        z32misc.resample(array, size, "nearest", **kwargs)


@pytest.mark.parametrize("size", [(1, 1), (np.int64(3), np.uint16(2)), [5, 1], (1, 7)])
def test_integer_sizes_of_any_kind_are_taken(size):
    result = z32misc.resample(np.array([[9, 9], [9, 9]], np.uint8), size, "nearest")
    assert result.shape == (int(size[1]), int(size[0])) and (result == 9).all()


PIXEL_KINDS = [
    # name, array, keyword arguments, message of the refusal (None: accepted)
    ("plain words", WORDS, {}, r'uint16 array is scaled only as 5-5-5 words, with pixels="555"'),
    ("plain words name the kinds", WORDS, {},
     r'must be \(h, w\) bool or uint8, \(h, w, 3\) or \(h, w, 4\) uint8, or \(h, w\) uint16 '
     r'with pixels="555"'),
    ("words asked as 5-5-5", WORDS, dict(pixels="555"), None),
    ("bytes as 5-5-5", np.zeros((2, 2), np.uint8), dict(pixels="555"), "takes \\(h, w\\) uint16"),
    ("3-d words as 5-5-5", np.zeros((2, 2, 3), np.uint16), dict(pixels="555"), "takes"),
    ("big-endian words as 5-5-5", WORDS.astype(">u2"), dict(pixels="555"), "takes"),
    ("565", WORDS, dict(pixels="565"), 'pixels must be "555" or None'),
    ("555 as a number", WORDS, dict(pixels=555), "pixels must be"),
    ("555 as bytes", WORDS, dict(pixels=b"555"), "pixels must be"),
    ("indexed 5-5-5", WORDS, dict(pixels="555", indexed=True), "exclude each other"),
    ("signed words", WORDS.astype(np.int16), {}, "array must be"),
]


@pytest.mark.parametrize("name,array,kwargs,message", PIXEL_KINDS,
                         ids=[c[0] for c in PIXEL_KINDS])
def test_words_are_scaled_only_when_asked_for_as_555(name, array, kwargs, message):
    if message is None:
        # 1000 and 1100 differ in the lowest field only: 5-5-5 interpolation keeps the fields.
        result = z32misc.resample(array, (4, 2), "nearest", **kwargs)
        assert result.tolist() == [[1000, 1100, 1100, 1100], [40000, 40100, 40100, 40100]]
        return
    with pytest.raises(ValueError, match=message):
        z32misc.resample(array, (4, 2), **kwargs)


class Reached(Exception):
    """Raised by the guarded allocator: the call got past every check."""


def guard_allocations(monkeypatch):
    def refuse(*args, **kwargs):
        raise Reached()
    monkeypatch.setattr(np, "empty", refuse)
    monkeypatch.setattr(z32misc, "lib", NoLibrary())


def largest_width(height, bytes_per_pixel, cap):
    """The widest result of height rows whose pixels and sample positions fit cap."""
    return (cap - 8 * height) // (bytes_per_pixel * height + 8)


CAP_CASES = [
    # name, array, kwargs, height, bytes a pixel, cap (None: the default)
    ("grey at the default", np.zeros((2, 2), np.uint8), {}, 40000, 1, None),
    ("4 bytes at the default", np.zeros((2, 2, 4), np.uint8), {}, 65536, 4, None),
    ("5-5-5 at the default", WORDS, dict(pixels="555"), 3, 2, None),
    ("bits at the default", np.zeros((2, 2), bool), {}, 1, 1, None),
    ("3 bytes raised", np.zeros((2, 2, 3), np.uint8), {}, 65536, 3, 2**33),
    ("grey lowered", np.zeros((2, 2), np.uint8), {}, 10, 1, 260),
]


@pytest.mark.parametrize("name,array,kwargs,height,bpp,cap", CAP_CASES,
                         ids=[c[0] for c in CAP_CASES])
def test_results_beyond_the_cap_are_refused_before_allocating(monkeypatch, name, array, kwargs,
                                                              height, bpp, cap):
    limit = z32misc.MAX_OUTPUT_BYTES if cap is None else cap
    if cap is not None:
        kwargs = dict(kwargs, max_bytes=cap)
    width = largest_width(height, bpp, limit)
    guard_allocations(monkeypatch)
    with pytest.raises(Reached):
        z32misc.resample(array, (width, height), **kwargs)
    with pytest.raises(ValueError, match=f"more than max_bytes={limit}"):
        z32misc.resample(array, (width + 1, height), **kwargs)


def test_the_default_cap_is_that_of_the_tool():
    # z32resize keeps its outputs below 2 GiB; so does the module unless told otherwise.
    assert z32misc.MAX_OUTPUT_BYTES == 2**31 - 1
    rgb = np.zeros((2, 2, 3), np.uint8)
    with pytest.raises(ValueError, match="more than max_bytes=2147483647"):
        z32misc.resample(rgb, (65536, 65536))


def test_a_result_within_a_lowered_cap_is_scaled():
    src = np.array([[0, 100], [200, 50]], dtype=np.uint8)
    # 16 pixels and 8 bytes for each of 4 columns and 4 rows.
    assert z32misc.resample(src, (4, 4), max_bytes=80)[1].tolist() == [100, 87, 75, 75]
    with pytest.raises(ValueError, match="max_bytes"):
        z32misc.resample(src, (4, 4), max_bytes=79)


@pytest.mark.parametrize("cap", [-1, 2.5, "2", None, True])
def test_bad_caps_are_refused(cap):
    with pytest.raises(ValueError, match="max_bytes must be a non-negative integer"):
        z32misc.resample(GREY, (2, 2), max_bytes=cap)


# --- Where samples fall ---------------------------------------------------------------------

def sample_positions(n, m):
    """Source pixel and distance past it (1/65536) of each of m destination pixels on an axis of
    n source pixels, as the documentation gives them: i * n / m when enlarging or keeping the
    size, i * (n - 1) / (m - 1) when shrinking, formed in double and held in single precision."""
    if m < n:
        numerator, divisor = np.float32(n - 1), np.float32(max(m - 1, 1))
    else:
        numerator, divisor = np.float32(n), np.float32(m)
    picks = []
    for i in range(m):
        position = np.float32(i * float(numerator) / float(divisor))
        index = int(position)
        if index >= n:
            picks.append((n - 1, 0))
        else:
            picks.append((index, int((position - np.float32(index)) * np.float32(65536))))
    return picks


def nearest_by_hand(n, m):
    return [min(index + (fraction >= 0x8000), n - 1) for index, fraction in sample_positions(n, m)]


POSITION_CASES = [(3, 7), (2, 3), (2, 4), (1, 3), (10, 37), (9, 53), (640, 1024), (1024, 640),
                  (4, 3), (5, 2), (5, 1), (10, 4), (300, 299), (1000, 3), (7, 7), (65536, 5),
                  (3, 65536)]


@pytest.mark.parametrize("n,m", POSITION_CASES)
def test_nearest_takes_the_documented_sample_positions(n, m):
    # Each source pixel carries its own column number in its first two bytes.
    columns = np.arange(n)
    src = np.stack([columns & 0xFF, columns >> 8, np.zeros(n, int)], axis=-1).astype(np.uint8)
    result = z32misc.resample(src[None], (m, 1), "nearest")[0].astype(int)
    assert (result[:, 0] + (result[:, 1] << 8)).tolist() == nearest_by_hand(n, m)
    # Rows follow the same positions.
    rows = z32misc.resample(src[:, None], (1, m), "nearest")[:, 0].astype(int)
    assert (rows[:, 0] + (rows[:, 1] << 8)).tolist() == nearest_by_hand(n, m)


def test_the_documented_positions_match_hand_worked_ones():
    # Indices and fractions worked by hand, so that the model above is held to something.
    assert sample_positions(3, 7) == [(0, 0), (0, 28086), (0, 56173), (1, 18724), (1, 46811),
                                      (2, 9362), (2, 37449)]
    assert sample_positions(4, 3) == [(0, 0), (1, 32768), (3, 0)]
    assert sample_positions(10, 37)[30] == (8, 7085)
    assert sample_positions(9, 53)[49] == (8, 21021)


SHRINK_CASES = [
    # name, source rows, (width, height): every sample lands on a dark pixel
    ("one-pixel stripes", [[0, 255] * 4 + [0]], (5, 1)),
    ("a line between samples", [[0, 0, 255, 0, 0, 0, 0]], (3, 1)),
    ("a checkerboard", [[(x + y) % 2 * 255 for x in range(9)] for y in range(9)], (5, 5)),
]


@pytest.mark.parametrize("name,rows,size", SHRINK_CASES, ids=[c[0] for c in SHRINK_CASES])
@pytest.mark.parametrize("method", ["nearest", "bilinear"])
def test_shrinking_samples_without_averaging(name, rows, size, method):
    # An averaging filter would give grey; sampling at the documented positions gives black.
    grey = np.array(rows, dtype=np.uint8)
    assert (z32misc.resample(grey, size, method) == 0).all()
    rgb = np.repeat(grey[:, :, None], 3, axis=2)
    assert (z32misc.resample(rgb, size, method) == 0).all()


# --- Methods as Pillow names them -----------------------------------------------------------

def pillow_methods():
    from PIL import Image
    return [
        ("Image.NEAREST", Image.NEAREST, "nearest"),
        ("Image.BILINEAR", Image.BILINEAR, "bilinear"),
        ("Resampling.NEAREST", Image.Resampling.NEAREST, "nearest"),
        ("Resampling.BILINEAR", Image.Resampling.BILINEAR, "bilinear"),
        ("numpy 2", np.int32(2), "bilinear"),
    ]


def pillow_refused():
    from PIL import Image
    return [Image.BICUBIC, Image.LANCZOS, Image.BOX, Image.HAMMING, Image.Resampling.BICUBIC,
            Image.Resampling.LANCZOS, True, False, 0.0, 2.0, -1, 6, "NEAREST", None]


@pytest.mark.parametrize("index", range(5))
def test_pillow_methods_are_taken_as_the_modules_names(index):
    pytest.importorskip("PIL.Image")
    from PIL import Image
    _, method, name = pillow_methods()[index]
    src = np.array([[0, 255], [255, 0]], dtype=np.uint8)
    # Nearest and bilinear differ on this fixture, so a swapped meaning shows.
    assert not np.array_equal(z32misc.resample(src, (5, 3), "nearest"),
                              z32misc.resample(src, (5, 3), "bilinear"))
    assert np.array_equal(z32misc.resample(src, (5, 3), method),
                          z32misc.resample(src, (5, 3), name))
    img = Image.fromarray(src, "L")
    assert z32misc.resample_image(img, (5, 3), method).tobytes() == \
        z32misc.resample_image(img, (5, 3), name).tobytes()


@pytest.mark.parametrize("index", range(14))
def test_other_pillow_filters_are_refused(index):
    pytest.importorskip("PIL.Image")
    from PIL import Image
    method = pillow_refused()[index]
    with pytest.raises(ValueError, match="method must be one of nearest, bilinear"):
        z32misc.resample(GREY, (4, 4), method)
    with pytest.raises(ValueError, match="method"):
        z32misc.resample_image(Image.new("L", (2, 2)), (4, 4), method)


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
@pytest.mark.parametrize("array,kwargs,first", [
    # 5-5-5 pixels interpolated are staged first, which the library does not report.
    (np.zeros((3, 5), np.uint16), dict(pixels="555"), MemoryError),
    # Grey pixels: the coordinate map comes first and is reported (step 16).
    (np.zeros((3, 5), np.uint8), {}, (106, 1, 16, 1001)),
    (np.zeros((3, 5), bool), {}, (106, 1, 16, 1001)),
])
def test_each_failed_allocation_raises_what_the_library_told(array, kwargs, first):
    platform = platform_faults()
    platform.Z32WinResetCounts()
    z32misc.resample(array, (7, 4), **kwargs)
    calls = platform.Z32WinCallCount(GLOBAL_ALLOC)
    assert calls >= 1
    try:
        for nth in range(1, calls + 1):
            platform.Z32WinFailNth(GLOBAL_ALLOC, nth)
            with pytest.raises((MemoryError, z32misc.Z32Error)) as caught:
                z32misc.resample(array, (7, 4), **kwargs)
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
    assert z32misc.resample(array, (7, 4), **kwargs).shape[:2] == (4, 7)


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


@pytest.mark.parametrize("mode,size,kwargs,message", [
    ("L", (0, 4), {}, "width must be between 1"),
    ("RGB", (4, -1), {}, "height must be between 1"),
    ("1", (2.5, 4), {}, "width must be an integer"),
    ("RGB", (65536, 65536), {}, "more than max_bytes=2147483647"),
    # 1-bit rows are counted packed: 2 bytes a row of 9 pixels, and 8 for each column and row.
    ("1", (9, 4), dict(max_bytes=8 + 8 * 13 - 1), "more than max_bytes=111"),
    ("RGBA", (3, 2), dict(max_bytes=24 + 8 * 5 - 1), "more than max_bytes=63"),
    ("L", (3, 2), dict(max_bytes=-1), "max_bytes must be"),
])
def test_images_of_bad_sizes_are_refused_before_the_library(monkeypatch, mode, size, kwargs,
                                                            message):
    img = make_image(mode, (5, 3))
    monkeypatch.setattr(z32misc, "lib", NoLibrary())
    with pytest.raises(ValueError, match=message):
        z32misc.resample_image(img, size, **kwargs)


@pytest.mark.parametrize("mode,size,cap", [("1", (9, 4), 8 + 8 * 13), ("RGBA", (3, 2), 24 + 40)])
def test_images_within_a_lowered_cap_are_scaled(mode, size, cap):
    img = make_image(mode, (5, 3))
    assert z32misc.resample_image(img, size, max_bytes=cap).tobytes() == \
        z32misc.resample_image(img, size).tobytes()


INFO = {"dpi": (72, 96), "icc_profile": b"\x00\x00\x02\x0cprofile bytes", "gamma": 0.45455,
        "comment": b"scanned", "exif": b"Exif\x00\x00MM"}
INFO_CASES = [
    # mode, transparency of that mode, palette mode
    ("1", 1, None), ("L", 7, None), ("P", 3, "RGB"), ("P", b"\x00\x80\xff", "RGBA"),
    ("RGB", (1, 2, 3), None), ("RGBA", None, None), ("RGBX", None, None),
]


@pytest.mark.parametrize("mode,transparency,palette_mode", INFO_CASES)
@pytest.mark.parametrize("method", ["nearest", "bilinear"])
def test_images_keep_their_info_as_pillows_resize_does(mode, transparency, palette_mode, method):
    img = make_image(mode, (6, 5))
    if palette_mode == "RGBA":
        img.putpalette(RNG.integers(0, 256, size=1024, dtype=np.uint8).tobytes(), "RGBA")
    img.info = dict(INFO)
    if transparency is not None:
        img.info["transparency"] = transparency
    result = z32misc.resample_image(img, (9, 4), method)
    pillows = img.resize((9, 4), Image.NEAREST if method == "nearest" else Image.BILINEAR)
    assert result.info == pillows.info == img.info
    assert result.info is not img.info
    result.info["dpi"] = (1, 1)
    assert img.info["dpi"] == (72, 96)
    if mode == "P":
        assert result.palette.mode == pillows.palette.mode == palette_mode
        assert result.getpalette(palette_mode) == img.getpalette(palette_mode)


def test_help_names_the_kinds_positions_sampling_and_threads():
    text = z32misc.resample.__doc__
    for phrase in ["(h, w) bool", "(h, w) uint8, indexed=True", '(h, w) uint16, pixels="555"',
                   "(h, w, 3) uint8", "(h, w, 4) uint8", "16-bit grey pictures are refused",
                   "i * n / m", "i * (n - 1) / (m - 1)", "half-way", "it does not average",
                   "max_bytes", "Image.NEAREST", "Z32MISC_THREADS", "when it is loaded"]:
        assert phrase in text, phrase
    for phrase in ["Z32MISC_THREADS", "when it is loaded", "16-bit", "1 bit", "bits a pixel"]:
        assert phrase in z32misc.__doc__ or phrase in text, phrase
    assert "image.info" in z32misc.resample_image.__doc__


THREADS_SCRIPT = """
import os, sys, hashlib
import numpy as np
if sys.argv[1] == "before":
    os.environ["Z32MISC_THREADS"] = "4"
import z32misc
if sys.argv[1] == "after":
    os.environ["Z32MISC_THREADS"] = "4"
src = (np.arange(64 * 64) % 251).astype(np.uint8).reshape(64, 64)
out = z32misc.resample(src, (2048, 1024), "bilinear")
print(len(os.listdir("/proc/self/task")), hashlib.sha256(out.tobytes()).hexdigest())
"""


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="no per-thread listing")
def test_the_thread_setting_is_read_when_the_library_loads():
    def run(when):
        env = {k: v for k, v in os.environ.items() if k != "Z32MISC_THREADS"}
        proc = subprocess.run([sys.executable, "-c", THREADS_SCRIPT, when], env=env,
                              stdout=subprocess.PIPE, text=True, check=True)
        threads, digest = proc.stdout.split()
        return int(threads), digest

    alone, digest = run("never")
    shared, shared_digest = run("before")
    late, late_digest = run("after")
    # 2 MiB written by bilinear interpolation takes 4 threads when asked for at load.
    assert shared == alone + 3
    assert late == alone
    assert digest == shared_digest == late_digest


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

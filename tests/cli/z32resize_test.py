"""Command-line tests of z32resize, each output checked pixel by pixel with Pillow.

Run: z32resize_test.py --tool PATH [--emulator=WORD...] [--windows] [--corpus DIR] GROUP
GROUP is one of the test classes below. Each --emulator= gives one word of the command that runs
the tool (a program and its options, such as qemu-aarch64 -L SYSROOT); --windows says the tool is
a Windows program, with Windows' file-name rules. The BMP corpus is looked for in $Z32_BMPSUITE,
then in --corpus; its tests report themselves skipped (exit 77) where it is absent.
"""

import argparse
import os
import random
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmp_reference as ref  # noqa: E402
import png_reference as pngref  # noqa: E402
from bmp_reference import BI_BITFIELDS, BI_RGB, BI_RLE4, BI_RLE8, Bmp, Kind, make_bmp  # noqa: E402

try:
    from PIL import Image
except ImportError:  # reported by main() before any test runs
    Image = None

TOOL = None
EMULATOR = []
WINDOWS = False
CORPUS = None
PNG_BUILT = False
JPEG_BUILT = False
TIFF_BUILT = False
VERSION = None
SKIPPED = 77

SANITIZER_MARKS = ("Sanitizer", "runtime error:", "AddressSanitizer", "LeakSanitizer")


class ToolCase(unittest.TestCase):
    """Runs the tool in a scratch folder of its own, with relative file names (which also suit
    a Windows program run under Wine)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="z32resize-test-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def put(self, name, blob):
        with open(self.path(name), "wb") as f:
            f.write(blob)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_raw(self, *args, stdin=None):
        """Runs the tool; returns exit status, standard output as bytes and standard error.
        stdin, when given, is bytes fed from a file."""
        # Output goes to files, not pipes: a Wine server started by the run inherits them and
        # would hold a pipe open, and the test waiting for its end, until it exits.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
                tempfile.TemporaryFile() as feed:
            if stdin is not None:
                feed.write(stdin)
                feed.seek(0)
            result = subprocess.run(EMULATOR + [TOOL] + list(args), cwd=self.folder,
                                    env=tool_environment(),
                                    stdin=subprocess.DEVNULL if stdin is None else feed,
                                    stdout=out, stderr=err, timeout=300)
            out.seek(0)
            err.seek(0)
            stdout = out.read()
            stderr = err.read().decode("utf-8", "replace")
        self.assertNoSanitizerReport(stderr, args)
        return result.returncode, stdout, stderr

    def run_tool(self, *args, stdin=None):
        code, stdout, stderr = self.run_raw(*args, stdin=stdin)
        # Text from a Windows program ends its lines in CR LF.
        return code, stdout.decode("utf-8", "replace").replace("\r\n", "\n"), stderr

    def assertNoSanitizerReport(self, stderr, args):
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, stderr, "sanitizer report for %s" % (args,))

    def refuse_line(self, expected_name, expected_text, *args, status=1, stdin=None):
        """Runs the tool, which must fail with one line naming expected_name."""
        code, _, err = self.run_tool(*args, stdin=stdin)
        self.assertEqual(code, status, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("z32resize: %s: " % expected_name), err)
        self.assertIn(expected_text, lines[0])
        return lines[0]

    def scale(self, *args, stdin=None):
        """Runs a scaling that must succeed."""
        code, out, err = self.run_tool(*args, stdin=stdin)
        self.assertEqual(code, 0, "%s failed: %s" % (args, err))
        return out

    def refuse(self, name, expected_text, *args, status=1):
        """Runs the tool on name, which it must refuse with one line naming the file."""
        args = args or ("--size", "5x4", name, "out.bmp")
        if os.path.exists(self.path("out.bmp")):
            os.remove(self.path("out.bmp"))
        code, _, err = self.run_tool(*args)
        self.assertEqual(code, status, "%s: %s" % (name, err))
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("z32resize: %s: " % name), err)
        self.assertIn(expected_text, lines[0])
        self.assertFalse(os.path.exists(self.path("out.bmp")))
        self.assertEqual(self.stray_files(), [])

    def assertRowsEqual(self, got, expected, what):
        """Compares pixel rows, naming the first difference (a full diff of large images would
        take unittest minutes)."""
        self.assertEqual(len(got), len(expected), "%s: row count" % what)
        for y, (a, b) in enumerate(zip(got, expected)):
            if a != b:
                x = next((i for i, (p, q) in enumerate(zip(a, b)) if p != q), min(len(a), len(b)))
                self.fail("%s: row %d differs first at pixel %d: %r, expected %r"
                          % (what, y, x, a[x:x + 4], b[x:x + 4]))

    def stray_files(self):
        return [n for n in os.listdir(self.folder) if n.startswith(".z32resize")]

    def check_output(self, kind, source, name, width, height, method, reader_mode=None):
        """Parses output name and compares its fields and every pixel with the reference
        scaling of source (a Bmp), and with what Pillow decodes when reader_mode is given."""
        out = Bmp(self.read(name))
        self.assertEqual((out.width, out.height), (width, height))
        self.assertEqual((out.bits, out.compression, out.top_down, out.planes),
                         (source.bits, source.compression, source.top_down, 1))
        self.assertEqual(out.masks, source.masks if source.compression == BI_BITFIELDS
                         else (0, 0, 0, 0))
        if source.bits <= 8 or source.palette:
            self.assertEqual(out.palette, source.palette)
        self.assertEqual(out.header, 108 if out.masks[3] else 40)
        self.assertEqual(out.file_size_field, len(self.read(name)))
        self.assertEqual(out.image_size, out.stride * out.height)
        self.assertEqual(out.pixel_end, out.file_size_field)
        expected = kind.scale(source.rows, width, height, method)
        self.assertRowsEqual(out.rows, expected, "raw pixels of %s" % name)
        if reader_mode is None:
            return out
        with Image.open(self.path(name)) as im:
            self.assertEqual(im.size, (width, height))
            self.assertEqual(im.mode, reader_mode)
            shown = im.convert("RGBA" if len(kind.colour(expected[0][0], out.palette)) == 4
                               else "RGB")
            pixels = list(shown.getdata())
        # The reader shows rows top first: a bottom-up file's last row is at the top.
        colours = [kind.colour(v, out.palette) for row in out.picture_rows() for v in row]
        shown = [kind.reader_colour(p) for p in pixels]
        self.assertRowsEqual([shown[i:i + width] for i in range(0, len(shown), width)],
                             [colours[i:i + width] for i in range(0, len(colours), width)],
                             "pixels of %s as Pillow reads them" % name)
        return out


def tool_environment():
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "exitcode=86:detect_leaks=1:" + env.get("ASAN_OPTIONS", "")
    env["UBSAN_OPTIONS"] = "exitcode=87:print_stacktrace=1:" + env.get("UBSAN_OPTIONS", "")
    return env


SUMMARY = re.compile(r"^z32resize: (.+) (\d+) x (\d+) -> (.+) (\d+) x (\d+), (\d+) bits, "
                     r"code (\d+), (nearest|bilinear), scaling (\d+\.\d) ms, "
                     r"whole run (\d+\.\d) ms$")


def reader_mode_of(path):
    """Pillow's mode for a file, or None where Pillow does not read that layout."""
    try:
        with Image.open(path) as im:
            im.load()
            return im.mode
    except Exception:  # Pillow refuses some valid layouts, such as 32-bit masks off bytes
        return None


# ---- Fixtures made here --------------------------------------------------------------------------

GREY_16 = [(i * 17,) * 3 for i in range(16)]
GREY_256 = [(i,) * 3 for i in range(256)]


def random_palette(rng, count):
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(count)]


# name, bits, compression, masks, palette (or a count of random colours), grey ramp
KINDS = [
    ("mono", 1, BI_RGB, None, [(10, 200, 30), (250, 240, 5)], False),
    ("index4", 4, BI_RGB, None, 13, False),
    ("grey4", 4, BI_RGB, None, GREY_16, True),
    ("index8", 8, BI_RGB, None, 200, False),
    ("grey8", 8, BI_RGB, None, GREY_256, True),
    ("rgb555", 16, BI_RGB, None, [], False),
    ("bitfields555", 16, BI_BITFIELDS, ref.MASKS_555, [], False),
    ("bitfields565", 16, BI_BITFIELDS, ref.MASKS_565, [], False),
    ("rgb24", 24, BI_RGB, None, [], False),
    ("rgb32", 32, BI_RGB, None, [], False),
    ("bitfields32", 32, BI_BITFIELDS, (0xFF0000, 0xFF00, 0xFF, 0), [], False),
    ("unaligned32", 32, BI_BITFIELDS, (0xFF000000, 0x00000FF0, 0x00FF0000, 0), [], False),
    ("alpha32", 32, BI_BITFIELDS, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), [], False),
    ("narrow32", 32, BI_BITFIELDS, (0x7C00, 0x03E0, 0x001F, 0x8000), [], False),
]

# header size, top-down; the core header holds no negative height and no masks
LAYOUTS = [(40, False), (40, True), (124, False), (124, True), (12, False)]

# A shrink to one row takes the first row in the file: the bottom one of a bottom-up picture.
SIZES = [(7, 5, 11, 9), (7, 5, 4, 3), (1, 4, 3, 6), (9, 1, 3, 1), (6, 5, 2, 1)]


def make_fixture(rng, entry, width, height, header, top_down):
    """A random picture of one kind: (Kind, file bytes)."""
    _, bits, compression, masks, palette, grey = entry
    if isinstance(palette, int):
        palette = random_palette(rng, palette)
    colours = len(palette)
    rows = []
    for _ in range(height):
        if bits <= 8:
            rows.append([rng.randrange(colours) for _ in range(width)])
        else:
            rows.append([rng.getrandbits(bits) for _ in range(width)])
    blob = make_bmp(width, height, bits, rows, palette=palette, header=header, top_down=top_down,
                    compression=compression, masks=masks)
    return Kind(bits, compression, masks, grey), blob


def layouts_for(entry):
    bits, compression = entry[1], entry[2]
    for header, top_down in LAYOUTS:
        if header == 12 and (bits == 16 or bits == 32):
            continue
        if header == 40 and entry[3] and entry[3][3]:
            continue  # an alpha mask needs a longer header
        yield header, top_down


class Fixtures(ToolCase):
    """Every depth, both orientations, odd widths and every header, scaled up and down by both
    methods and at scale 1, against the reference and Pillow."""

    def test_reference_matches_hand_worked_rows(self):
        # Anchors the reference scaling itself with results worked by hand.
        cases = [
            ([[0, 255]], 4, 1, "nearest", [[0, 255, 255, 255]]),
            ([[(0,), (255,)]], 4, 1, "bilinear", [[(0,), (127,), (255,), (255,)]]),
            ([[(0,), (255,)], [(255,), (0,)]], 3, 3, "bilinear",
             [[(0,), (169,), (255,)], [(169,), (110,), (84,)], [(255,), (84,), (0,)]]),
            ([[(10,), (20,), (30,)]], 5, 1, "bilinear", [[(10,), (15,), (21,), (27,), (30,)]]),
            ([[(0,), (100,), (200,), (255,)]], 3, 1, "bilinear", [[(0,), (150,), (255,)]]),
        ]
        for rows, w, h, method, expected in cases:
            with self.subTest(rows=rows, size=(w, h)):
                got = (ref.nearest if method == "nearest" else ref.bilinear)(rows, w, h)
                self.assertEqual(got, expected)
        self.assertEqual(ref.axis_map(10, 37)[30], (8, 7085))
        self.assertEqual(ref.axis_map(3, 7)[1:3], [(0, 28086), (0, 56173)])

    def test_scales_every_kind_and_layout(self):
        rng = random.Random(6)
        for entry in KINDS:
            for header, top_down in layouts_for(entry):
                for sw, sh, dw, dh in SIZES:
                    kind, blob = make_fixture(rng, entry, sw, sh, header, top_down)
                    name = self.put("in.bmp", blob)
                    source = Bmp(blob)
                    mode = reader_mode_of(self.path(name))
                    # Pillow reads every layout here but channels off byte boundaries.
                    self.assertEqual(mode is None, kind.unaligned, entry[0])
                    for method in ("nearest", "bilinear"):
                        with self.subTest(kind=entry[0], header=header, top_down=top_down,
                                          size=(sw, sh, dw, dh), method=method):
                            self.scale("--method", method, "--size", "%dx%d" % (dw, dh),
                                       "--force", name, "out.bmp")
                            self.check_output(kind, source, "out.bmp", dw, dh, method, mode)

    def test_scale_one_reproduces_pixels(self):
        rng = random.Random(61)
        for entry in KINDS:
            for header, top_down in layouts_for(entry):
                kind, blob = make_fixture(rng, entry, 9, 4, header, top_down)
                name = self.put("in.bmp", blob)
                source = Bmp(blob)
                for method in ("nearest", "bilinear"):
                    with self.subTest(kind=entry[0], header=header, top_down=top_down,
                                      method=method):
                        self.scale("--method", method, "--scale", "1", "--force", name,
                                   "out.bmp")
                        out = Bmp(self.read("out.bmp"))
                        kept = source.rows
                        if kind.unaligned:  # bits outside every mask are no pixel data
                            union = sum(kind.masks)
                            kept = [[v & union for v in row] for row in kept]
                        if kind.bits == 16 and not kind.is_565 and method == "bilinear":
                            # 5-5-5 interpolation goes through 24-bit pixels: bit 15 is dropped
                            kept = [[v & 0x7FFF for v in row] for row in kept]
                        self.assertRowsEqual(out.rows, kept, "round trip")
                        self.assertEqual(out.density, source.density)

    def test_bottom_up_rows_go_to_resample_in_file_order(self):
        # The coordinate map is not symmetric: scaling the picture top row first would give
        # other rows. A bottom-up output's rows are the scaled file rows as they come.
        rng = random.Random(62)
        for bits, compression, masks, method in [(24, BI_RGB, None, "bilinear"),
                                                 (24, BI_RGB, None, "nearest"),
                                                 (1, BI_RGB, None, "nearest")]:
            kind = Kind(bits, compression, masks)
            palette = [(0, 0, 0), (255, 255, 255)] if bits == 1 else []
            rows = [[rng.getrandbits(bits) for _ in range(3)] for _ in range(4)]
            name = self.put("in.bmp", make_bmp(3, 4, bits, rows, palette=palette))
            with self.subTest(bits=bits, method=method):
                self.scale("--method", method, "--size", "3x7", "--force", name, "out.bmp")
                out = Bmp(self.read("out.bmp"))
                file_order = kind.scale(rows, 3, 7, method)
                top_first = kind.scale(rows[::-1], 3, 7, method)[::-1]
                self.assertNotEqual(file_order, top_first)
                self.assertFalse(out.top_down)
                self.assertRowsEqual(out.rows, file_order, "rows")

    def test_output_keeps_header_fields(self):
        rows = [[1, 2, 3], [3, 2, 1]]
        blob = make_bmp(3, 2, 8, rows, palette=random_palette(random.Random(7), 5),
                        density=(3780, 1890), header=124, top_down=True)
        name = self.put("in.bmp", blob)
        self.scale("--size", "6x4", name, "out.bmp")
        out = Bmp(self.read("out.bmp"))
        self.assertEqual((out.header, out.density, out.top_down, len(out.palette)),
                         (40, (3780, 1890), True, 5))
        with Image.open(self.path("out.bmp")) as im:
            self.assertEqual(im.info["dpi"][0] > im.info["dpi"][1], True)


class Commands(ToolCase):
    """The command line: sizes, usage errors, --info, overwriting and the input's safety."""

    def setUp(self):
        super().setUp()
        rows = [[(x * 30 + y * 7) & 0xFFFFFF for x in range(7)] for y in range(5)]
        self.blob = make_bmp(7, 5, 24, rows)
        self.put("in.bmp", self.blob)

    def test_output_sizes(self):
        cases = [
            (["--size", "3x2"], (3, 2)),
            (["--size", "65536X1"], (65536, 1)),
            (["--width", "10"], (10, 7)),    # 7.14 rounds down
            (["--width=11"], (11, 8)),       # 7.86 rounds up
            (["--height", "3"], (4, 3)),     # 4.2
            (["--height", "1"], (1, 1)),     # 1.4
            (["--scale", "0.5"], (4, 3)),    # 3.5 and 2.5 round up
            (["--scale", "2"], (14, 10)),
            (["--scale", ".01"], (1, 1)),    # never below one pixel
            (["--scale", "1e1"], (70, 50)),
            (["-s", "3x2"], (3, 2)),
            (["-W", "10"], (10, 7)),
            (["-H3"], (4, 3)),
            (["-S", "2"], (14, 10)),
            (["--sc=2"], (14, 10)),          # a long option may be shortened while unique
        ]
        for args, size in cases:
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args, "--force", "in.bmp", "out.bmp")
                self.assertEqual(code, 0, err)
                self.assertEqual((Bmp(self.read("out.bmp")).width,
                                  Bmp(self.read("out.bmp")).height), size)
                # Standard output stays free; one line on standard error says what was done.
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                match = SUMMARY.match(lines[0])
                self.assertIsNotNone(match, err)
                self.assertEqual(match.groups()[:8],
                                 ("in.bmp", "7", "5", "out.bmp", str(size[0]), str(size[1]),
                                  "24", "24"))

    def test_usage_errors_exit_2_with_usage(self):
        cases = [
            [],
            ["in.bmp", "out.bmp"],
            ["--size", "3x2", "in.bmp"],
            ["--size", "3x2", "in.bmp", "out.bmp", "more.bmp"],
            ["--size", "0x2", "in.bmp", "out.bmp"],
            ["--size", "65537x2", "in.bmp", "out.bmp"],
            ["--size", "3x", "in.bmp", "out.bmp"],
            ["--size", "-3x2", "in.bmp", "out.bmp"],
            ["--size", "3x2", "--width", "4", "in.bmp", "out.bmp"],
            ["--width", "4", "--height", "4", "in.bmp", "out.bmp"],
            ["--width", "4x", "in.bmp", "out.bmp"],
            ["--scale", "0", "in.bmp", "out.bmp"],
            ["--scale", "-2", "in.bmp", "out.bmp"],
            ["--scale", "nan", "in.bmp", "out.bmp"],
            ["--scale", "inf", "in.bmp", "out.bmp"],
            ["--scale", "2x", "in.bmp", "out.bmp"],
            ["--scale", "1e9", "in.bmp", "out.bmp"],
            ["--scale", "0x10", "in.bmp", "out.bmp"],
            ["--scale", "0x1p1", "in.bmp", "out.bmp"],
            ["--method", "cubic", "--scale", "2", "in.bmp", "out.bmp"],
            ["--method", "nearest", "--method", "nearest", "--scale", "2", "in.bmp", "out.bmp"],
            ["--scale"],
            ["--colour", "--scale", "2", "in.bmp", "out.bmp"],
            ["--force=yes", "--scale", "2", "in.bmp", "out.bmp"],
            ["--info"],
            ["--info", "--scale", "2", "in.bmp"],
            ["--info", "in.bmp", "out.bmp"],
            # Options are never taken as file names, nor file names as option values.
            ["-s", "2", "in.bmp", "out.bmp"],
            ["-s"],
            ["-x", "-s", "3x2", "in.bmp", "out.bmp"],
            ["-s", "3x2", "-W", "4", "in.bmp", "out.bmp"],
            ["--s", "3x2", "in.bmp", "out.bmp"],  # --size or --scale
            ["-m", "cubic", "-s", "3x2", "in.bmp", "out.bmp"],
            ["-q=1", "-s", "3x2", "in.bmp", "out.bmp"],
            ["--quiet=1", "-s", "3x2", "in.bmp", "out.bmp"],
            # Output formats: by a known extension or --format, which must agree.
            ["-s", "3x2", "in.bmp", "out.gif"],
            ["-s", "3x2", "in.bmp", "out."],
            ["-s", "3x2", "--format", "gif", "in.bmp", "out.bmp"],
            ["-s", "3x2", "--format", "bmp", "in.bmp", "out.png"],
            ["-s", "3x2", "--format=png", "in.bmp", "out.dib"],
            # The input limit.
            ["--max-input", "0", "-s", "3x2", "in.bmp", "out.bmp"],
            ["--max-input", "12T", "-s", "3x2", "in.bmp", "out.bmp"],
            ["--max-input", "1e6", "-s", "3x2", "in.bmp", "out.bmp"],
            ["--max-input", "99999999999999999999", "-s", "3x2", "in.bmp", "out.bmp"],
            ["--info", "-q", "in.bmp"],
            ["--info", "--format", "bmp", "in.bmp"],
            # A PNG output's compression level and threads.
            ["--compression", "10", "-s", "3x2", "in.bmp", "out.png"],
            ["--compression", "-1", "-s", "3x2", "in.bmp", "out.png"],
            ["--compression", "", "-s", "3x2", "in.bmp", "out.png"],
            ["--compression", "4x", "-s", "3x2", "in.bmp", "out.png"],
            ["--info", "--compression", "4", "in.bmp"],
            ["-j", "0", "-s", "3x2", "in.bmp", "out.png"],
            ["-j", "257", "-s", "3x2", "in.bmp", "out.png"],
            ["--threads", "two", "-s", "3x2", "in.bmp", "out.png"],
            ["-j"],
        ]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args)
                self.assertEqual(code, 2, err)
                self.assertEqual(out, "")
                lines = err.splitlines()
                self.assertTrue(lines[0].startswith("z32resize: "), err)
                self.assertIn("usage: z32resize", err)
                self.assertIn("--help", lines[-1])
                self.assertFalse(os.path.exists(self.path("out.bmp")))
                self.assertEqual(sorted(os.listdir(self.folder)), ["in.bmp"])
        self.assertIn("invalid size 2 (WxH",
                      self.run_tool("-s", "2", "in.bmp", "out.bmp")[2])
        self.assertIn("unknown option -x", self.run_tool("-x", "in.bmp", "out.bmp")[2])
        self.assertIn("--format bmp does not match the extension of out.png",
                      self.run_tool("-s", "3x2", "--format", "bmp", "in.bmp", "out.png")[2])

    def test_help_and_version(self):
        for args in (["--help"], ["-h"], ["-h", "in.bmp"], ["-f", "-h", "-q"]):
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("usage: z32resize"), out)
                # What the methods do, in the words a user needs.
                flat = " ".join(out.split())
                self.assertIn("nearest to its mapped position", flat)
                self.assertIn("not plain duplication", flat)
                self.assertIn("Rows are scaled in the file's own order", flat)
        for args in (["--version"], ["-V"]):
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args)
                self.assertEqual((code, err), (0, ""))
                lines = out.splitlines()
                self.assertEqual(lines[0], "z32resize " + VERSION)
                # Windows reads and writes PNG files through its own imaging component.
                png_line = "formats: BMP, PNG (Windows Imaging Component)" if WINDOWS else \
                    "formats: BMP, PNG (libpng "
                self.assertEqual(lines[1].startswith(png_line), PNG_BUILT, out)
                if not PNG_BUILT:
                    self.assertTrue(lines[1].startswith("formats: BMP"), out)
                    self.assertIn(" (PNG support not built)", lines[1])
                # Each format built is named with its library, each other one said not built.
                jpeg_library = "Windows Imaging Component)" if WINDOWS else "libjpeg-turbo "
                tiff_library = "Windows Imaging Component)" if WINDOWS else "libtiff "
                for built, name, library in ((JPEG_BUILT, "JPEG", jpeg_library),
                                             (TIFF_BUILT, "TIFF", tiff_library)):
                    self.assertEqual("%s (%s" % (name, library) in lines[1], built, out)
                    self.assertEqual("(%s support not built)" % name in lines[1], not built, out)
                if not (PNG_BUILT or JPEG_BUILT or TIFF_BUILT):
                    self.assertEqual(lines[1], "formats: BMP (PNG support not built) (JPEG "
                                     "support not built) (TIFF support not built)")

    def test_man_page_and_help_name_every_option(self):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                            "z32resize", "z32resize.1")
        with open(page, encoding="utf-8") as f:
            text = f.read().replace("\\-", "-")
        _, out, _ = self.run_tool("--help")
        options = re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", out, re.MULTILINE)
        self.assertGreaterEqual(len(options), 12, out)
        for option in options:
            with self.subTest(option=option):
                self.assertIn(option, text)
        for phrase in ("not plain duplication", "nearest to its mapped position",
                       "file's own order", "PNG support not built", "JPEG support not built",
                       "TIFF support not built", "EXIF orientation is not applied"):
            self.assertIn(phrase, " ".join(text.split()))
        # The output cap, the two times of the summary, the terminal rule and the default PNG
        # method, in all three places a user reads.
        readme = os.path.join(os.path.dirname(page), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as f:
            section = f.read().split("## z32resize", 1)[1].split("\n## ", 1)[0]
        for where, words in (("man page", " ".join(text.split())),
                             ("--help", " ".join(out.split())),
                             ("README", " ".join(section.replace(",", "").split()))):
            for phrase in ("2147483647 bytes (2 GiB)", "65536", "scaling", "whole run",
                           "terminal", "orientation is not applied",
                           "first page of a multi-page file", "run-length matching"):
                with self.subTest(where=where, phrase=phrase):
                    self.assertIn(phrase, words)
        if shutil.which("groff"):
            result = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True,
                                    text=True)
            self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_summary_gives_scaling_and_whole_run_apart(self):
        # A picture large enough that reading and writing take measurable time: the whole
        # run includes the scaling, and more.
        rows = [[(x * 3 + y * 5) & 0xFFFFFF for x in range(600)] for y in range(400)]
        self.put("big.bmp", make_bmp(600, 400, 24, rows))
        for args in (["-s", "1200x800"], ["-S", "0.5"], ["-m", "nearest", "-S", "1"]):
            with self.subTest(args=args):
                code, _, err = self.run_tool(*args, "-f", "big.bmp", "out.bmp")
                self.assertEqual(code, 0, err)
                match = SUMMARY.match(err.strip())
                self.assertIsNotNone(match, err)
                scaling, whole = float(match.group(10)), float(match.group(11))
                self.assertLessEqual(scaling, whole, err)
                self.assertGreater(whole, 0.0, err)

    def test_quiet_prints_nothing_on_success_only(self):
        for args in (["-q"], ["--quiet"]):
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args, "-f", "-S", "2", "in.bmp", "out.bmp")
                self.assertEqual((code, out, err), (0, "", ""))
                self.assertEqual(Bmp(self.read("out.bmp")).width, 14)
        self.refuse_line("missing.bmp", "cannot open", "-q", "-S", "2", "missing.bmp", "o.bmp")

    def test_summary_names_the_method_used(self):
        # Palette indices are never mixed: the line says nearest whatever was asked.
        rows = [[0, 1, 2], [2, 1, 0]]
        self.put("index.bmp", make_bmp(3, 2, 8, rows, palette=[(9, 0, 0), (0, 9, 0),
                                                              (0, 0, 9)]))
        for name, method, said in [("in.bmp", "bilinear", "bilinear"),
                                   ("in.bmp", "nearest", "nearest"),
                                   ("index.bmp", "bilinear", "nearest")]:
            with self.subTest(name=name, method=method):
                code, _, err = self.run_tool("-m", method, "-s", "6x4", "-f", name, "out.bmp")
                self.assertEqual(code, 0, err)
                match = SUMMARY.match(err.strip())
                self.assertIsNotNone(match, err)
                self.assertEqual(match.group(9), said)
                self.assertEqual(match.group(8), "24" if name == "in.bmp" else "8")

    def test_output_format_follows_extension_or_format_option(self):
        cases = [
            (["out.BMP"], "out.BMP", "bmp"),
            (["out.dib"], "out.dib", "bmp"),
            (["out"], "out", "bmp"),  # no extension: the input's format
            (["--format", "bmp", "out.img"], "out.img", "bmp"),
            (["--format=BMP", "out.bmp"], "out.bmp", "bmp"),
        ]
        if PNG_BUILT:
            cases += [
                (["out.png"], "out.png", "png"),
                (["--format", "png", "out"], "out", "png"),
                (["--format", "png", "out.img"], "out.img", "png"),
            ]
        for args, name, kind in cases:
            with self.subTest(args=args):
                self.scale("-S", "2", "-f", "in.bmp", *args[:-1], args[-1])
                blob = self.read(name)
                self.assertEqual(blob[:2] == b"BM", kind == "bmp")
                self.assertEqual(blob[:8] == pngref.SIGNATURE, kind == "png")
                with Image.open(self.path(name)) as im:
                    self.assertEqual((im.format, im.size), (kind.upper(), (14, 10)))
                os.remove(self.path(name))

    def test_info_describes_the_file(self):
        blob = make_bmp(5, 3, 16, [[0] * 5] * 3, header=124, top_down=True,
                        compression=BI_BITFIELDS, masks=ref.MASKS_565)
        self.put("565.bmp", blob)
        grey = make_bmp(3, 2, 4, [[0, 1, 2], [3, 4, 5]], palette=GREY_16)
        self.put("grey.bmp", grey)
        cases = [
            ("in.bmp", ["width: 7", "height: 5", "bits per pixel: 24", "compression: BI_RGB",
                        "orientation: bottom-up", "palette: 0 colours", "header: 40 bytes",
                        "code: 24 "]),
            ("565.bmp", ["width: 5", "height: 3", "bits per pixel: 16", "header: 124 bytes",
                         "compression: BI_BITFIELDS", "orientation: top-down",
                         "masks: red 0x0000F800, green 0x000007E0, blue 0x0000001F",
                         "code: 24 "]),
            ("grey.bmp", ["bits per pixel: 4", "palette: 16 colours", "code: 9 "]),
        ]
        for name, lines in cases:
            with self.subTest(name=name):
                code, out, err = self.run_tool("--info", name)
                self.assertEqual(code, 0, err)
                for line in lines:
                    self.assertIn("\n" + line, "\n" + out)
        self.refuse("missing.bmp", "cannot open", "--info", "missing.bmp")

    def test_existing_output_needs_force(self):
        self.put("out.bmp", b"keep me")
        code, _, err = self.run_tool("--scale", "2", "in.bmp", "out.bmp")
        self.assertEqual(code, 1)
        self.assertIn("z32resize: out.bmp: already exists (use --force", err)
        self.assertEqual(self.read("out.bmp"), b"keep me")
        self.scale("--scale", "2", "--force", "in.bmp", "out.bmp")
        self.assertEqual(Bmp(self.read("out.bmp")).width, 14)
        self.assertEqual(self.stray_files(), [])

    def test_input_is_never_replaced(self):
        os.mkdir(self.path("sub"))
        for target in ["in.bmp", "./in.bmp", "sub/../in.bmp"]:
            with self.subTest(target=target):
                code, _, err = self.run_tool("--scale", "2", "--force", "in.bmp", target)
                self.assertEqual(code, 1)
                self.assertIn("is the input file", err)
                self.assertEqual(self.read("in.bmp"), self.blob)

    def test_refuses_inputs_that_are_not_files(self):
        os.mkdir(self.path("folder.bmp"))
        cases = [("missing.bmp", "cannot open"), ("folder.bmp", "not a regular file")]
        if not WINDOWS and hasattr(os, "mkfifo"):
            os.mkfifo(self.path("pipe.bmp"))  # opening it would wait for a writer
            cases.append(("pipe.bmp", "not a regular file"))
        for name, expected in cases:
            with self.subTest(name=name):
                self.refuse(name, expected)

    def test_output_in_a_subfolder_and_failed_writes(self):
        os.mkdir(self.path("sub"))
        self.scale("--scale", "2", "in.bmp", "sub/out.bmp")
        self.assertEqual(Bmp(self.read("sub/out.bmp")).width, 14)
        self.assertEqual(sorted(os.listdir(self.path("sub"))), ["out.bmp"])
        code, _, err = self.run_tool("--scale", "2", "in.bmp", "nowhere/out.bmp")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("z32resize: nowhere/out.bmp: "), err)
        os.mkdir(self.path("dir.bmp"))
        for force in ([], ["--force"]):
            with self.subTest(force=force):
                code, _, err = self.run_tool("--scale", "2", *force, "in.bmp", "dir.bmp")
                self.assertEqual(code, 1)
                self.assertEqual(err.splitlines(),
                                 ["z32resize: dir.bmp: is a folder; give the output a file name"])
                self.assertTrue(os.path.isdir(self.path("dir.bmp")))
        if WINDOWS:
            # A name Windows refuses fails at the final rename; the line gives the system's
            # words for it, then its code.
            code, _, err = self.run_tool("--scale", "2", "in.bmp", "a|b.bmp")
            self.assertEqual(code, 1)
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertRegex(lines[0],
                             r"^z32resize: a\|b\.bmp: cannot write: \w.* \(system error 123\)$")
        else:
            # Linux takes every byte but "/" and NUL in a name.
            self.scale("--scale", "2", "in.bmp", "a|b.bmp")
            self.assertEqual(Bmp(self.read("a|b.bmp")).width, 14)
        self.assertEqual(self.stray_files(), [])


# ---- Special outputs and inputs ------------------------------------------------------------------


class SpecialFiles(ToolCase):
    """Standard input and output, FIFOs, devices and links as outputs, and the temporary file."""

    def setUp(self):
        super().setUp()
        rows = [[(x * 40 + y * 9) & 0xFFFFFF for x in range(6)] for y in range(4)]
        self.blob = make_bmp(6, 4, 24, rows)
        self.put("in.bmp", self.blob)
        self.scale("-s", "9x5", "in.bmp", "expected.bmp")
        self.expected = self.read("expected.bmp")

    def assertOnlyFiles(self, *names):
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(("in.bmp", "expected.bmp")
                                                                 + names))

    def test_dash_is_standard_output_and_input(self):
        code, out, err = self.run_raw("-s", "9x5", "in.bmp", "-")
        self.assertEqual((code, out), (0, self.expected), err)
        self.assertTrue(SUMMARY.match(err.strip()), err)
        self.assertIn(" -> standard output 9 x 5", err)
        code, out, err = self.run_raw("-s", "9x5", "-", "-", stdin=self.blob)
        self.assertEqual((code, out), (0, self.expected), err)
        self.assertIn("standard input 6 x 4 -> standard output", err)
        self.scale("-s", "9x5", "-", "out.bmp", stdin=self.blob)
        self.assertEqual(self.read("out.bmp"), self.expected)
        # Without an extension the output keeps the input's format; --format chooses.
        if PNG_BUILT:
            code, out, err = self.run_raw("-s", "9x5", "--format", "png", "in.bmp", "-")
            self.assertEqual(code, 0, err)
            self.assertEqual(pngref.header(out)[:2], (9, 5))
        self.refuse_line("standard input", "not a BMP, PNG, JPEG or TIFF file", "-s", "9x5", "-", "o.bmp",
                         stdin=b"GIF89a")
        self.refuse_line("standard input", "truncated pixel data", "-s", "9x5", "-", "o.bmp",
                         stdin=self.blob[:-3])
        self.assertOnlyFiles("out.bmp")

    def test_standard_input_through_a_pipe(self):
        # A pipe's length is known only at its end: the size fields are checked there.
        if WINDOWS:
            self.skipTest("pipes into a program under Wine are not tested")
        cases = [
            (self.blob, None),
            (self.blob + b"trailing bytes", None),
            (self.blob[:-1], "truncated pixel data"),
            (with_field(self.blob, 2, "<I", len(self.blob) + 5),
             "file size field says %d bytes, the file has %d" % (len(self.blob) + 5,
                                                                  len(self.blob))),
            (with_field(self.blob, 34, "<I", 200), "image size field says 200 bytes"),
        ]
        for blob, expected in cases:
            with self.subTest(expected=expected, size=len(blob)):
                result = subprocess.run(EMULATOR + [TOOL, "-s", "9x5", "-", "-"], input=blob,
                                        capture_output=True, env=tool_environment(),
                                        timeout=60, cwd=self.folder)
                err = result.stderr.decode()
                self.assertNoSanitizerReport(err, cases)
                if expected is None:
                    self.assertEqual((result.returncode, result.stdout), (0, self.expected), err)
                else:
                    self.assertEqual(result.returncode, 1, err)
                    lines = err.splitlines()
                    self.assertEqual(len(lines), 1, err)
                    self.assertTrue(lines[0].startswith("z32resize: standard input: "), err)
                    self.assertIn(expected, lines[0])
                    self.assertEqual(result.stdout, b"")

    def test_terminal_as_standard_output_needs_force(self):
        if WINDOWS:
            self.skipTest("no terminal for a program under Wine")
        import pty  # noqa: F401  (POSIX only)
        for force, name in ((False, "in.bmp"), (False, "missing.bmp"), (True, "in.bmp")):
            with self.subTest(force=force, name=name):
                master, slave = os.openpty()
                try:
                    args = ["-s", "9x5"] + (["--force"] if force else []) + [name, "-"]
                    process = subprocess.Popen(EMULATOR + [TOOL] + args, cwd=self.folder,
                                               env=tool_environment(),
                                               stdin=subprocess.DEVNULL, stdout=slave,
                                               stderr=subprocess.PIPE)
                    os.close(slave)
                    slave = None
                    got = bytearray()
                    while True:  # the terminal's end reads until the tool closes it
                        try:
                            part = os.read(master, 65536)
                        except OSError:  # EIO once the other end is closed
                            break
                        if not part:
                            break
                        got += part
                    err = process.stderr.read().decode()
                    code = process.wait(timeout=60)
                finally:
                    os.close(master)
                    if slave is not None:
                        os.close(slave)
                self.assertNoSanitizerReport(err, args)
                if force:
                    self.assertEqual(code, 0, err)
                    # The terminal turns each LF into CR LF on the way.
                    self.assertEqual(bytes(got).replace(b"\r\n", b"\n"), self.expected)
                else:
                    # Refused before the input is opened: one line, nothing written.
                    self.assertEqual(code, 1, err)
                    self.assertEqual(err, "z32resize: standard output: is a terminal; a picture "
                                          "is not written to one (use --force to write it "
                                          "anyway)\n")
                    self.assertEqual(bytes(got), b"")
        self.assertOnlyFiles()

    def test_fifo_is_written_in_place(self):
        if WINDOWS or not hasattr(os, "mkfifo"):
            self.skipTest("FIFOs are tested on Linux")
        os.mkfifo(self.path("out.bmp"))
        received = []
        reader = threading.Thread(target=lambda: received.append(self.read("out.bmp")),
                                  daemon=True)
        reader.start()
        code, _, err = self.run_tool("-s", "9x5", "in.bmp", "out.bmp")  # no --force needed
        reader.join(30)
        self.assertFalse(reader.is_alive())
        self.assertEqual(code, 0, err)
        self.assertEqual(received, [self.expected])
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("out.bmp")).st_mode))
        self.assertOnlyFiles("out.bmp")

    def test_character_devices_are_written_in_place(self):
        if WINDOWS:
            # Windows names its null device, which no folder lists.
            for name in ("NUL", "nul.bmp"):
                with self.subTest(name=name):
                    self.scale("-s", "9x5", "in.bmp", name)
            self.assertOnlyFiles()
            return
        target = name = "/dev/null"
        if os.geteuid() == 0:
            # A node of the null device in the test's folder, where the file system allows
            # devices to be opened: it must stay a device.
            os.mknod(self.path("null.bmp"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            try:
                os.close(os.open(self.path("null.bmp"), os.O_WRONLY))
                target, name = self.path("null.bmp"), "null.bmp"
            except OSError:
                pass
        for force in ([], ["--force"]):
            with self.subTest(force=force):
                self.scale("-s", "9x5", *force, "in.bmp", name)
                self.assertTrue(stat.S_ISCHR(os.lstat(target).st_mode))
        # A device that refuses the bytes is a failed write, reported in one line.
        if os.path.exists("/dev/full"):
            self.refuse_line("/dev/full", "cannot write: No space left on device", "-s", "9x5",
                             "in.bmp", "/dev/full")
        self.assertOnlyFiles(*(["null.bmp"] if os.geteuid() == 0 else []))

    def test_symbolic_link_is_followed(self):
        if WINDOWS:
            self.skipTest("links are tested on Linux")
        os.mkdir(self.path("sub"))
        self.put("sub/target.bmp", b"keep me")
        os.symlink("sub/target.bmp", self.path("link.bmp"))
        self.refuse_line("link.bmp", "already exists (use --force", "-s", "9x5", "in.bmp",
                         "link.bmp")
        self.assertEqual(self.read("sub/target.bmp"), b"keep me")
        self.scale("-s", "9x5", "--force", "in.bmp", "link.bmp")
        # The target is replaced and the link stays, pointing where it did.
        self.assertEqual(os.readlink(self.path("link.bmp")), "sub/target.bmp")
        self.assertEqual(self.read("sub/target.bmp"), self.expected)
        self.assertEqual(os.listdir(self.path("sub")), ["target.bmp"])
        # A link to nothing is not followed; a link to the input is the input.
        os.symlink("sub/missing.bmp", self.path("dangling.bmp"))
        self.refuse_line("dangling.bmp", "symbolic link to a missing file", "-s", "9x5", "-f",
                         "in.bmp", "dangling.bmp")
        self.assertFalse(os.path.exists(self.path("sub/missing.bmp")))
        os.symlink("in.bmp", self.path("input-link.bmp"))
        self.refuse_line("input-link.bmp", "is the input file", "-s", "9x5", "-f", "in.bmp",
                         "input-link.bmp")
        self.assertEqual(self.read("in.bmp"), self.blob)
        self.assertOnlyFiles("sub", "link.bmp", "dangling.bmp", "input-link.bmp")

    def test_other_kinds_are_refused(self):
        os.mkdir(self.path("folder.bmp"))
        cases = [("folder.bmp", "is a folder; give the output a file name")]
        if not WINDOWS:
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(listener.close)
            listener.bind(self.path("socket.bmp"))
            cases.append(("socket.bmp", "is a socket; it is never written"))
            if os.geteuid() == 0:
                os.mknod(self.path("block.bmp"), stat.S_IFBLK | 0o600, os.makedev(7, 200))
                cases.append(("block.bmp", "is a block device; it is never written"))
        for name, expected in cases:
            with self.subTest(name=name):
                before = os.lstat(self.path(name))
                self.refuse_line(name, expected, "-s", "9x5", "--force", "in.bmp", name)
                after = os.lstat(self.path(name))
                self.assertEqual((before.st_mode, before.st_ino), (after.st_mode, after.st_ino))
        self.assertOnlyFiles(*[name for name, _ in cases])

    def test_signal_removes_the_temporary_file(self):
        if WINDOWS:
            self.skipTest("signals are tested on Linux")
        # A large output stays under its temporary name long enough to be caught there.
        self.put("big.bmp", make_bmp(4, 4, 24, [[0x123456] * 4] * 4))
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                command = EMULATOR + [TOOL, "-s", "6000x4000", "big.bmp", "out.bmp"]
                process = subprocess.Popen(command, cwd=self.folder, env=tool_environment(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                caught = False
                deadline = time.monotonic() + 120
                while process.poll() is None and time.monotonic() < deadline:
                    if self.stray_files():
                        process.send_signal(sig)
                        caught = True
                        break
                    time.sleep(0.0005)
                process.wait(120)
                if not caught:
                    self.skipTest("the tool finished before its temporary file was seen")
                self.assertEqual(process.returncode, -sig)
                self.assertEqual(self.stray_files(), [])
                self.assertFalse(os.path.exists(self.path("out.bmp")))


# ---- Limits on input -----------------------------------------------------------------------------


class Limits(ToolCase):
    """A header that asks for more pixel memory than the limit is refused before anything is
    read past it; --max-input moves the limit."""

    def test_limit_on_pixel_memory(self):
        rows = [[1] * 7] * 5  # 24-bit rows of 24 bytes: 120 bytes of pixels
        self.put("in.bmp", make_bmp(7, 5, 24, rows))
        huge = make_bmp(30000, 30000, 24, [], pad_rows=False)  # a header alone
        self.put("huge.bmp", huge)
        cases = [
            ("huge.bmp", [], "pixel data of 30000 x 30000 at 24 bits per pixel takes 2700000000 "
                             "bytes, more than the limit of 2147483647 (--max-input raises it)"),
            ("in.bmp", ["--max-input", "119"], "takes 120 bytes, more than the limit of 119"),
            ("huge.bmp", ["--max-input", "2G"], "takes 2700000000 bytes, more than the limit of "
                                                "2147483648"),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                self.refuse(name, expected, *args, "-s", "5x4", name, "out.bmp")
                self.refuse(name, expected, *args, "--info", name)
        for args in (["--max-input", "120"], ["--max-input=1k"], ["--max-input", "1M"]):
            with self.subTest(args=args):
                self.scale(*args, "-s", "5x4", "-f", "in.bmp", "out.bmp")
        # Raised past the header's ask, the file is read and found short.
        self.refuse("huge.bmp", "truncated pixel data", "--max-input", "3G", "-s", "5x4",
                    "huge.bmp", "out.bmp")

    def test_refused_before_the_pixels_are_read(self):
        if WINDOWS:
            self.skipTest("pipes into a program under Wine are not tested")
        # The pipe stays open after the header: a tool that read on would wait for ever.
        header = make_bmp(40000, 40000, 32, [], pad_rows=False)
        process = subprocess.Popen(EMULATOR + [TOOL, "-s", "5x4", "-", "out.bmp"], cwd=self.folder,
                                   env=tool_environment(), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        process.stdin.write(header)
        process.stdin.flush()
        timer = threading.Timer(60, process.kill)  # a waiting tool fails the test, killed
        timer.start()
        try:
            err = process.stderr.read().decode()
            self.assertEqual(process.wait(), 1, err)
        finally:
            timer.cancel()
            process.stdin.close()
        self.assertEqual(err, "z32resize: standard input: pixel data of 40000 x 40000 at 32 bits "
                              "per pixel takes 6400000000 bytes, more than the limit of "
                              "2147483647 (--max-input raises it)\n")

    def test_limit_on_png_pixel_memory(self):
        if not PNG_BUILT:
            self.skipTest("PNG support not built")
        small = pngref.make_png(3, 2, pngref.RGBA, 8, [[(1, 2, 3, 4)] * 3] * 2)
        self.put("small.png", small)
        # The header alone asks for 40000 x 40000 RGBA; its pixel data would never come.
        ihdr = struct.pack(">IIBBBBB", 40000, 40000, 8, pngref.RGBA, 0, 0, 0)
        self.put("huge.png", pngref.SIGNATURE + pngref.chunk(b"IHDR", ihdr) +
                 pngref.chunk(b"IDAT", zlib.compress(b"\0" * 10)) + pngref.chunk(b"IEND", b""))
        self.refuse("huge.png", "pixel data of 40000 x 40000 at 32 bits per pixel takes "
                                "6400000000 bytes, more than the limit of 2147483647", "-s",
                    "5x4", "huge.png", "out.bmp")
        self.refuse("small.png", "takes 24 bytes, more than the limit of 23", "--max-input",
                    "23", "-s", "5x4", "small.png", "out.bmp")
        self.scale("--max-input", "24", "-s", "5x4", "small.png", "out.bmp")


# ---- --info --------------------------------------------------------------------------------------


RLE_PALETTE = [(0, 0, 0), (255, 0, 0), (0, 255, 0)]


def make_rle(data, bits=8, width=4, height=2, palette=RLE_PALETTE, top_down=False):
    return make_bmp(width, height, bits, [bytes(data)], palette=palette, pad_rows=False,
                    compression=BI_RLE8 if bits == 8 else BI_RLE4, top_down=top_down)


class Info(ToolCase):
    """--info on RLE files: described when their runs stay inside the picture and palette,
    refused with the fault otherwise; and never scaled."""

    def test_rle_files_are_described(self):
        cases = [
            ("rle8", make_rle([2, 1, 2, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1]), "RLE8"),
            ("rle8 jump", make_rle([1, 1, 0, 2, 2, 1, 1, 2, 0, 1]), "RLE8"),
            ("rle8 full rows", make_rle([4, 1, 0, 0, 4, 2, 0, 0, 0, 1]), "RLE8"),
            ("rle4", make_rle([4, 0x12, 0, 0, 0, 3, 0x12, 0x00, 0, 1], bits=4), "RLE4"),
        ]
        for what, blob, name in cases:
            with self.subTest(what):
                self.put("in.bmp", blob)
                code, out, err = self.run_tool("--info", "in.bmp")
                self.assertEqual(code, 0, err)
                for line in ["format: BMP", "width: 4", "height: 2",
                             "compression: %s, not scalable" % name, "palette: 3 colours",
                             "orientation: bottom-up", "code: none"]:
                    self.assertIn("\n" + line + "\n", "\n" + out)
                self.refuse("in.bmp", "unsupported compression " + name)

    def test_damaged_rle_files_are_refused(self):
        cases = [
            ([5, 1, 0, 1], 8, "bad RLE8 data: a run passes the end of its row (row 0)"),
            ([0, 5, 1, 1, 1, 1, 1, 0, 0, 1], 8, "literal pixels pass the end of their row"),
            ([2, 7, 0, 1], 8, "pixel index 7 lies outside the palette of 3 colours"),
            ([0, 3, 0, 1, 9, 0, 0, 1], 8, "pixel index 9 lies outside the palette"),
            ([2, 1], 8, "RLE8 data ends before its end-of-picture mark"),
            ([0, 2, 5, 0, 0, 1], 8, "a jump leaves the picture"),
            ([0, 2, 1, 2, 0, 1], 8, "a jump leaves the picture"),
            ([0, 0, 0, 0, 0, 0, 0, 1], 8, "an end of row lies past the last row (row 3)"),
            ([0, 0, 0, 0, 1, 1, 0, 1], 8, "a run lies past the last row"),
            ([2, 0x13, 0, 1], 4, "pixel index 3 lies outside the palette of 3 colours"),
            ([1, 0x13, 0, 3, 0x10, 0x30, 0, 1], 4, "pixel index 3 lies outside"),
            ([0, 5, 0x11, 0x11, 0x10, 0, 0, 1], 4, "literal pixels pass the end of their row"),
        ]
        for data, bits, expected in cases:
            with self.subTest(data=data, bits=bits):
                self.put("bad.bmp", make_rle(data, bits=bits))
                self.refuse("bad.bmp", expected, "--info", "bad.bmp")
        self.put("top.bmp", make_rle([0, 1], top_down=True))
        self.refuse("top.bmp", "RLE8 with a negative height", "--info", "top.bmp")
        self.put("deep.bmp", with_field(make_rle([0, 1]), 28, "<H", 4))
        self.refuse("deep.bmp", "invalid compression RLE8 at 4 bits per pixel", "--info",
                    "deep.bmp")
        # The runs end where the image size field says, even if the file goes on.
        blob = with_field(make_rle([2, 1, 0, 1]) + b"\0\0", 34, "<I", 2)
        self.put("short.bmp", blob)
        self.refuse("short.bmp", "RLE8 data ends before its end-of-picture mark", "--info",
                    "short.bmp")

    def test_info_on_standard_input(self):
        blob = make_bmp(3, 2, 24, [[1, 2, 3], [4, 5, 6]])
        code, out, err = self.run_tool("--info", "-", stdin=blob)
        self.assertEqual(code, 0, err)
        self.assertIn("file: standard input\nformat: BMP\nwidth: 3\nheight: 2\n", out)


# ---- PNG -----------------------------------------------------------------------------------------


def png_kind_rows(rng, colour_type, depth, width, height, colours=None):
    most = (1 << depth) - 1
    channels = pngref.CHANNELS[colour_type]
    rows = []
    for _ in range(height):
        if channels == 1:
            top = colours - 1 if colour_type == pngref.PALETTE else most
            rows.append([rng.randint(0, top) for _ in range(width)])
        else:
            rows.append([tuple(rng.randint(0, most) for _ in range(channels))
                         for _ in range(width)])
    return rows


# name, colour type, bit depth, palette size, tRNS: what each PNG kind is
PNG_KINDS = [
    ("palette1", pngref.PALETTE, 1, 2, None),
    ("palette2", pngref.PALETTE, 2, 3, None),
    ("palette4", pngref.PALETTE, 4, 11, None),
    ("palette8", pngref.PALETTE, 8, 200, None),
    ("palette8-alpha", pngref.PALETTE, 8, 5, bytes([0, 128, 255])),
    ("grey1", pngref.GREY, 1, None, None),
    ("grey2", pngref.GREY, 2, None, None),
    ("grey4", pngref.GREY, 4, None, None),
    ("grey8", pngref.GREY, 8, None, None),
    ("grey8-key", pngref.GREY, 8, None, struct.pack(">H", 7)),
    ("grey-alpha", pngref.GREY_ALPHA, 8, None, None),
    ("rgb", pngref.RGB, 8, None, None),
    ("rgb-key", pngref.RGB, 8, None, struct.pack(">HHH", 1, 2, 3)),
    ("rgba", pngref.RGBA, 8, None, None),
    # Low-depth grey keys, which some decoders give as palettes of grey levels.
    ("grey2-key", pngref.GREY, 2, None, struct.pack(">H", 1)),
    ("grey4-key", pngref.GREY, 4, None, struct.pack(">H", 9)),
]


def png_expected(colour_type, depth, rows, width, height, method):
    """Expected samples of the scaled PNG, rows top first: indices and 1-bit grey by nearest
    neighbour, grey levels and channels as the method says."""
    if colour_type == pngref.PALETTE or (colour_type == pngref.GREY and depth == 1) or \
            method == "nearest":
        return ref.nearest(rows, width, height)
    channels = [[p if isinstance(p, tuple) else (p,) for p in row] for row in rows]
    scaled = ref.bilinear(channels, width, height)
    if colour_type == pngref.GREY:
        return [[p[0] for p in row] for row in scaled]
    return scaled


def pillow_samples(path, colour_type, depth):
    """Samples of a PNG as Pillow reads it, in the terms of png_expected."""
    with Image.open(path) as im:
        pixels = list(im.getdata())
        width = im.size[0]
        mode = im.mode
    if colour_type == pngref.GREY and depth < 8:
        most = (1 << depth) - 1
        pixels = [p * most // 255 for p in pixels]  # Pillow widens 1, 2 and 4-bit grey
    return mode, [pixels[i:i + width] for i in range(0, len(pixels), width)]


class Png(ToolCase):
    """PNG files of every kind, interlaced or not, scaled to PNG and to BMP, and BMP files
    written as PNG, each output read back by Pillow; 16-bit and damaged files refused."""

    def setUp(self):
        if not PNG_BUILT:
            if self._testMethodName != "test_without_png_support":
                raise unittest.SkipTest("PNG support not built")
        elif self._testMethodName == "test_without_png_support":
            raise unittest.SkipTest("PNG support built")
        super().setUp()

    def make_kind(self, rng, entry, width, height, interlace=False):
        name, colour_type, depth, colours, trns = entry
        palette = None
        if colour_type == pngref.PALETTE:
            palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                       for _ in range(colours)]
        rows = png_kind_rows(rng, colour_type, depth, width, height, colours)
        blob = pngref.make_png(width, height, colour_type, depth, rows, palette=palette,
                               trns=trns, interlace=interlace)
        return rows, palette, blob

    def test_every_kind_scales_to_png(self):
        rng = random.Random(71)
        modes = {pngref.PALETTE: "P", pngref.GREY_ALPHA: "LA", pngref.RGB: "RGB",
                 pngref.RGBA: "RGBA"}
        for entry in PNG_KINDS:
            name, colour_type, depth, _, trns = entry
            for interlace in (False, True):
                for sw, sh, dw, dh in [(5, 3, 8, 5), (9, 9, 4, 3), (1, 1, 3, 2)]:
                    rows, palette, blob = self.make_kind(rng, entry, sw, sh, interlace)
                    self.put("in.png", blob)
                    for method in ("nearest", "bilinear"):
                        with self.subTest(kind=name, interlace=interlace, size=(sw, sh, dw, dh),
                                          method=method):
                            self.scale("-m", method, "-s", "%dx%d" % (dw, dh), "-f", "in.png",
                                       "out.png")
                            out = self.read("out.png")
                            self.assertEqual(pngref.header(out), (dw, dh, depth, colour_type, 0))
                            found = pngref.chunks(out)
                            if palette is not None:
                                self.assertEqual(found["PLTE"], [b"".join(bytes(p)
                                                                          for p in palette)])
                            self.assertEqual(found.get("tRNS"), None if trns is None else [trns])
                            mode, got = pillow_samples(self.path("out.png"), colour_type, depth)
                            want = "1" if colour_type == pngref.GREY and depth == 1 else \
                                "L" if colour_type == pngref.GREY else modes[colour_type]
                            self.assertEqual(mode, want)
                            expected = png_expected(colour_type, depth, rows, dw, dh, method)
                            self.assertRowsEqual(got, expected, name)

    def test_files_written_by_pillow(self):
        # Pillow's own encoder (its filters, chunk layout, palette sizes) as a second writer.
        rng = random.Random(75)
        for mode in ("1", "L", "P", "LA", "RGB", "RGBA"):
            im = Image.new(mode, (7, 5))
            channels = len(mode) if mode != "P" else 1
            values = [tuple(rng.randrange(256) for _ in range(channels)) for _ in range(35)]
            if mode == "1":
                values = [(255 * (v[0] & 1),) for v in values]
            elif mode == "P":
                im.putpalette([rng.randrange(256) for _ in range(3 * 256)])
            im.putdata([v[0] if channels == 1 else v for v in values])
            im.save(self.path("in.png"))
            with Image.open(self.path("in.png")) as src:
                source = list(src.getdata())
            rows = [source[y * 7:(y + 1) * 7] for y in range(5)]
            for method in ("nearest", "bilinear"):
                with self.subTest(mode=mode, method=method):
                    self.scale("-m", method, "-s", "4x9", "-f", "in.png", "out.png")
                    with Image.open(self.path("out.png")) as out:
                        self.assertEqual(out.mode, mode)
                        got = list(out.getdata())
                    mixed = method == "bilinear" and mode not in ("1", "P")
                    if mixed:
                        tuples = [[p if isinstance(p, tuple) else (p,) for p in r] for r in rows]
                        expected = ref.bilinear(tuples, 4, 9)
                        if channels == 1:
                            expected = [[p[0] for p in r] for r in expected]
                    else:
                        expected = ref.nearest(rows, 4, 9)
                    self.assertRowsEqual([got[y * 4:(y + 1) * 4] for y in range(9)], expected,
                                         mode)

    def test_png_to_bmp_keeps_the_pixels(self):
        rng = random.Random(72)
        for entry in PNG_KINDS:
            name, colour_type, depth, _, trns = entry
            rows, palette, blob = self.make_kind(rng, entry, 5, 3)
            self.put("in.png", blob)
            with self.subTest(kind=name):
                self.scale("-m", "nearest", "-s", "7x4", "-f", "in.png", "out.bmp")
                out = Bmp(self.read("out.bmp"))
                self.assertTrue(out.top_down)  # rows stay in the order they were scaled
                expected = ref.nearest(rows, 7, 4)
                clear = trns is not None or colour_type in (pngref.GREY_ALPHA, pngref.RGBA)
                if clear:
                    # Transparency needs 32-bit pixels with an alpha mask.
                    self.assertEqual((out.bits, out.header, out.masks),
                                     (32, 108, (0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
                    # The colours Pillow gives the source's pixels, at the picks of nearest.
                    with Image.open(self.path("in.png")) as im:
                        source = im.convert("RGBA")
                        lookup = [[source.getpixel((x, y)) for x in range(5)] for y in range(3)]
                    if colour_type == pngref.GREY and depth < 8:
                        # Pillow matches a key below 8 bits against widened levels, so never:
                        # the levels and the key's clear pixels are worked out here.
                        most = (1 << depth) - 1
                        key = struct.unpack(">H", trns)[0]
                        lookup = [[(v * 255 // most,) * 3 + (0 if v == key else 255,)
                                   for v in row] for row in rows]
                    picked = ref.nearest(lookup, 7, 4)
                    got = [[((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24) for v in row]
                           for row in out.rows]
                    self.assertRowsEqual(got, picked, name)
                elif colour_type == pngref.RGB:
                    self.assertEqual(out.bits, 24)
                    self.assertRowsEqual(out.rows, [[r << 16 | g << 8 | b for r, g, b in row]
                                                    for row in expected], name)
                else:
                    bits = {1: 1, 2: 4, 4: 4, 8: 8}[depth]
                    self.assertEqual(out.bits, bits)
                    self.assertRowsEqual(out.rows, expected, name)
                    if palette is not None:
                        self.assertEqual(out.palette, [tuple(p) for p in palette])
                    else:
                        most = (1 << depth) - 1
                        self.assertEqual(out.palette, [(i * 255 // most,) * 3
                                                       for i in range(most + 1)])

    def test_bmp_to_png(self):
        rng = random.Random(73)
        cases = [
            ("mono", 1, BI_RGB, None, pngref.PALETTE, 1),
            ("index4", 4, BI_RGB, None, pngref.PALETTE, 4),
            ("index8", 8, BI_RGB, None, pngref.PALETTE, 8),
            ("rgb555", 16, BI_RGB, None, pngref.RGB, 8),
            ("rgb565", 16, BI_BITFIELDS, ref.MASKS_565, pngref.RGB, 8),
            ("rgb24", 24, BI_RGB, None, pngref.RGB, 8),
            ("rgb32", 32, BI_RGB, None, pngref.RGB, 8),
            ("alpha32", 32, BI_BITFIELDS, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), pngref.RGBA, 8),
            ("narrow32", 32, BI_BITFIELDS, (0x7C00, 0x03E0, 0x001F, 0x8000), pngref.RGBA, 8),
        ]
        for name, bits, compression, masks, colour_type, depth in cases:
            for top_down in (False, True):
                palette = random_palette(rng, 1 << bits) if bits <= 8 else []
                raw = [[rng.getrandbits(bits) for _ in range(5)] for _ in range(3)]
                blob = make_bmp(5, 3, bits, raw, palette=palette, compression=compression,
                                masks=masks, header=124 if masks and masks[3] else 40,
                                top_down=top_down)
                self.put("in.bmp", blob)
                kind = Kind(bits, compression, masks)
                with self.subTest(kind=name, top_down=top_down):
                    self.scale("-m", "nearest", "-s", "7x4", "-f", "in.bmp", "out.png")
                    out = self.read("out.png")
                    self.assertEqual(pngref.header(out), (7, 4, depth, colour_type, 0))
                    scaled = Bmp(make_bmp(7, 4, bits, kind.scale(raw, 7, 4, "nearest"),
                                          palette=palette, compression=compression, masks=masks,
                                          header=124 if masks and masks[3] else 40,
                                          top_down=top_down))
                    # What the picture shows, top row first, channels widened to 8 bits.
                    want = []
                    for row in scaled.picture_rows():
                        want.append([png_colour(kind, v, palette) for v in row])
                    with Image.open(self.path("out.png")) as im:
                        shown = list(im.convert("RGBA").getdata())
                    got = [[p if colour_type == pngref.RGBA else p[:3] for p in shown[i:i + 7]]
                           for i in range(0, 28, 7)]
                    self.assertRowsEqual(got, [[w if colour_type == pngref.RGBA else w[:3]
                                                for w in row] for row in want], name)

    def test_sixteen_bit_files_are_refused_and_described(self):
        for colour_type, channels in ((pngref.GREY, 1), (pngref.RGB, 3), (pngref.RGBA, 4)):
            rows = [[tuple(range(1000, 1000 + channels)) if channels > 1 else 1000] * 3] * 2
            self.put("deep.png", pngref.make_png(3, 2, colour_type, 16, rows))
            with self.subTest(colour_type=colour_type):
                self.refuse("deep.png", "16 bits per channel are not supported (the library "
                                        "scales 8-bit channels)")
                code, out, err = self.run_tool("--info", "deep.png")
                self.assertEqual(code, 0, err)
                self.assertIn("\nbit depth: 16\n", out)
                self.assertIn("\nbits per pixel: %d\n" % (16 * channels), out)
                self.assertIn("\ncode: none, not scalable (16 bits per channel)\n", out)
        # Pillow's own 16-bit file too.
        Image.new("I;16", (4, 3), 40000).save(self.path("pillow16.png"))
        self.refuse("pillow16.png", "16 bits per channel are not supported")

    def test_info_describes_png_files(self):
        rng = random.Random(74)
        cases = [
            (PNG_KINDS[3], False, ["colour type: palette", "bit depth: 8", "palette: 200 colours",
                                   "transparency: none", "interlace: none", "code: 8 "]),
            (PNG_KINDS[4], True, ["transparency: alpha of 3 palette entries", "code: 8 ",
                                  "interlace: Adam7"]),
            (PNG_KINDS[6], False, ["colour type: grey", "bit depth: 2", "bits per pixel: 2",
                                   "palette: 0 colours", "code: 9 "]),
            (PNG_KINDS[5], False, ["colour type: grey", "bit depth: 1", "code: 1 "]),
            (PNG_KINDS[9], False, ["transparency: colour key", "code: 9 "]),
            (PNG_KINDS[10], False, ["colour type: grey and alpha", "bits per pixel: 16",
                                    "transparency: alpha channel", "code: 17 "]),
            (PNG_KINDS[11], False, ["colour type: RGB", "bits per pixel: 24", "code: 24 "]),
            (PNG_KINDS[13], True, ["colour type: RGBA", "bits per pixel: 32", "code: 32 "]),
        ]
        for entry, interlace, lines in cases:
            _, _, blob = self.make_kind(rng, entry, 6, 5, interlace)
            self.put("in.png", blob)
            with self.subTest(kind=entry[0]):
                code, out, err = self.run_tool("--info", "in.png")
                self.assertEqual(code, 0, err)
                self.assertTrue(out.startswith("file: in.png\nformat: PNG\nwidth: 6\n"
                                               "height: 5\n"), out)
                for line in lines:
                    self.assertIn("\n" + line, "\n" + out)

    def test_damaged_files_are_refused(self):
        rows = [[(10, 20, 30)] * 4] * 3
        good = pngref.make_png(4, 3, pngref.RGB, 8, rows)
        bad_crc = bytearray(good)
        bad_crc[29] ^= 1  # inside the header chunk's CRC
        ihdr = lambda w, h, d, c: pngref.SIGNATURE + pngref.chunk(
            b"IHDR", struct.pack(">IIBBBBB", w, h, d, c, 0, 0, 0))
        cases = [
            ("truncated PNG data", good[:40]),
            ("truncated PNG data", good[:-20]),
            ("bad PNG data: IHDR: CRC error", bytes(bad_crc)),
            ("bad PNG data", ihdr(4, 3, 3, pngref.RGB) + good[33:]),  # no such bit depth
            ("bad PNG data", good[:33] + pngref.chunk(b"IEND", b"")),
            ("image too large: 70000 x 1", ihdr(70000, 1, 8, pngref.GREY) + good[33:]),
            ("pixel index 3 lies outside the palette of 3 colours",
             pngref.make_png(2, 1, pngref.PALETTE, 8, [[0, 3]],
                             palette=[(1, 1, 1), (2, 2, 2), (3, 3, 3)])),
        ]
        for expected, blob in cases:
            with self.subTest(expected=expected):
                self.refuse(self.put("bad.png", blob), expected)
        for i in range(60):
            blob = bytearray(good)
            rng = random.Random(i)
            for _ in range(rng.randrange(1, 4)):
                blob[rng.randrange(8, len(blob))] = rng.randrange(256)
            with self.subTest(damage=i):
                self.put("fuzz.png", bytes(blob))
                code, _, err = self.run_tool("-s", "5x4", "-f", "fuzz.png", "out.bmp")
                self.assertIn(code, (0, 1), err)
                if code == 1:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("z32resize: fuzz.png: "), err)
                self.assertEqual(self.stray_files(), [])
        # Damage inside the compressed pixels under a good CRC reaches the decoder itself.
        rows = [[(x * 7, y * 11, (x ^ y) & 255) for x in range(16)] for y in range(12)]
        good = pngref.make_png(16, 12, pngref.RGB, 8, rows)
        start = good.index(b"IDAT") - 4
        length = struct.unpack(">I", good[start:start + 4])[0]
        for i in range(20):
            rng = random.Random(100 + i)
            data = bytearray(good[start + 8:start + 8 + length])
            for _ in range(rng.randrange(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            blob = good[:start] + pngref.chunk(b"IDAT", bytes(data)) + good[start + 12 + length:]
            with self.subTest(pixel_damage=i):
                self.put("fuzz.png", blob)
                code, _, err = self.run_tool("-s", "5x4", "-f", "fuzz.png", "out.bmp")
                self.assertIn(code, (0, 1), err)
                if code == 1:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("z32resize: fuzz.png: "), err)
                self.assertEqual(self.stray_files(), [])

    def test_ancillary_chunks_are_carried(self):
        gamma = pngref.chunk(b"gAMA", struct.pack(">I", 45455))
        metres = pngref.chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 1))
        aspect = pngref.chunk(b"pHYs", struct.pack(">IIB", 2, 1, 0))
        srgb = pngref.chunk(b"sRGB", b"\x01")
        white_and_primaries = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000,
                                          15000, 6000)
        chrm = pngref.chunk(b"cHRM", white_and_primaries)
        cases = [
            (gamma + metres, {"gAMA": struct.pack(">I", 45455),
                              "pHYs": struct.pack(">IIB", 3780, 3780, 1)}, (3780, 3780)),
            (aspect, {"pHYs": struct.pack(">IIB", 2, 1, 0)}, (0, 0)),
            (srgb, {"sRGB": b"\x01"}, (0, 0)),
            (gamma + chrm, {"cHRM": white_and_primaries}, (0, 0)),
        ]
        rows = [[(1, 2, 3)] * 3] * 2
        for extra, kept, density in cases:
            with self.subTest(chunks=sorted(kept)):
                self.put("in.png", pngref.make_png(3, 2, pngref.RGB, 8, rows, extra=extra))
                self.scale("-S", "2", "-f", "in.png", "out.png")
                found = pngref.chunks(self.read("out.png"))
                for kind, data in kept.items():
                    self.assertEqual(found.get(kind), [data], kind)
                self.scale("-S", "2", "-f", "in.png", "out.bmp")
                self.assertEqual(Bmp(self.read("out.bmp")).density, density)
        try:
            from PIL import ImageCms
            profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        except Exception:  # Pillow built without colour management
            return
        Image.new("RGB", (3, 2), (1, 2, 3)).save(self.path("icc.png"), icc_profile=profile)
        self.scale("-S", "2", "icc.png", "icc-out.png")
        with Image.open(self.path("icc-out.png")) as im:
            self.assertEqual(im.info.get("icc_profile"), profile)

    def peak_memory_mib(self, *args):
        """Runs the tool; returns its exit status, standard error and peak resident MiB."""
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen(EMULATOR + [TOOL] + list(args), cwd=self.folder,
                                       env=tool_environment(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            text = err.read().decode("utf-8", "replace")
        self.assertNoSanitizerReport(text, args)
        return process.returncode, text, usage.ru_maxrss / 1024

    def test_chunk_memory_is_bounded(self):
        # A chunk header declaring 2 GiB of text once made the reader allocate and clear that
        # much before finding the file short. Every chunk is now bounded, whatever it is.
        ihdr = pngref.SIGNATURE + pngref.chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0,
                                                                    0, 0))
        big = struct.pack(">I", 0x7FFFFFF0)
        profile_header = struct.pack(">I", 0x7FFFFF00) + bytes(128)  # an ICC size of 2 GiB
        rows = [[(1, 2, 3)] * 3] * 2
        good = pngref.make_png(3, 2, pngref.RGB, 8, rows)
        cases = [(kind, ihdr + big + kind.encode(), 1, "truncated PNG data")
                 for kind in ("tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "iCCP", "abCd", "IDAT")]
        cases += [
            # Declared lengths the file does hold: a text chunk of 9 MiB is skipped and the
            # picture read; a profile claiming 2 GiB is dropped.
            ("9 MiB of text", good[:33] + pngref.chunk(b"tEXt", b"Comment\0" + bytes(9 << 20))
             + good[33:], 0, ""),
            ("iCCP of 2 GiB", good[:33] + pngref.chunk(b"iCCP", b"p\0\0" + zlib.compress(
                profile_header)) + good[33:], 0, ""),
        ]
        for name, blob, status, expected in cases:
            with self.subTest(chunk=name):
                self.put("in.png", blob)
                code, err, mib = self.peak_memory_mib("-s", "2x2", "-f", "in.png", "out.png")
                self.assertEqual(code, status, err)
                self.assertIn(expected, err)
                self.assertLess(mib, 200, "%s: %.0f MiB at the peak" % (name, mib))
                if status == 0:
                    self.assertNotIn("iCCP", pngref.chunks(self.read("out.png")))

    def test_resolution_beyond_bmp_range_is_written_as_unknown(self):
        # The BMP reader refuses more than 1000000 pixels per metre on an axis; a BMP output
        # holds 0 x 0 instead, and reads back. A PNG output keeps any resolution.
        rows = [[(9, 8, 7)] * 2] * 2
        cases = [
            ((1000001, 1000001), (0, 0)),
            ((3780, 2000000), (0, 0)),
            ((2000000, 3780), (0, 0)),
            ((1000000, 1000000), (1000000, 1000000)),
            ((3780, 3780), (3780, 3780)),
            ((0x7FFFFFFF, 1), (0, 0)),
        ]
        for density, written in cases:
            with self.subTest(density=density):
                phys = struct.pack(">IIB", density[0], density[1], 1)
                self.put("in.png", pngref.make_png(2, 2, pngref.RGB, 8, rows,
                                                   extra=pngref.chunk(b"pHYs", phys)))
                self.scale("-S", "2", "-f", "in.png", "out.bmp")
                self.assertEqual(Bmp(self.read("out.bmp")).density, written)
                self.scale("-S", "0.5", "-f", "out.bmp", "again.bmp")
                self.scale("-S", "2", "-f", "in.png", "out.png")
                self.assertEqual(pngref.chunks(self.read("out.png"))["pHYs"], [phys])

    def test_output_carries_what_was_read(self):
        # What the reader holds of a file is what the output says: a colour key beyond the
        # bit depth matches no pixel and is no transparency; beside sRGB, the gamma and
        # chromaticities are sRGB's own.
        grey = [[1, 2, 3], [4, 5, 6]]
        rgb = [[(1, 2, 3)] * 3] * 2
        srgb_chrm = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
        cases = [
            ("grey key 1793", pngref.make_png(3, 2, pngref.GREY, 8, grey, trns=b"\x07\x01"),
             {"tRNS": None}, "transparency: none", 8),
            ("grey key 1", pngref.make_png(3, 2, pngref.GREY, 8, grey, trns=b"\x00\x01"),
             {"tRNS": [b"\x00\x01"]}, "transparency: colour key", 32),
            ("rgb key 256", pngref.make_png(3, 2, pngref.RGB, 8, rgb,
                                            trns=struct.pack(">HHH", 256, 2, 3)),
             {"tRNS": None}, "transparency: none", 24),
            ("sRGB with gamma 45487", pngref.make_png(
                3, 2, pngref.RGB, 8, rgb, extra=pngref.chunk(b"sRGB", b"\x00") +
                pngref.chunk(b"gAMA", struct.pack(">I", 45487))),
             {"gAMA": [struct.pack(">I", 45455)], "sRGB": [b"\x00"]}, "", 24),
            ("sRGB with other primaries", pngref.make_png(
                3, 2, pngref.RGB, 8, rgb, extra=pngref.chunk(b"sRGB", b"\x02") + pngref.chunk(
                    b"cHRM", struct.pack(">8I", 31000, 33000, 64000, 33000, 30000, 60000,
                                         15000, 6000))),
             {"cHRM": [srgb_chrm]}, "", 24),
            # Chromaticities that are no colour space are dropped: a point beyond x + y = 1,
            # and primaries that all lie at one point.
            ("cHRM beyond the diagram", pngref.make_png(3, 2, pngref.RGB, 8, rgb, extra=pngref.chunk(
                b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 50000, 30000, 60000, 15000,
                                     6000))), {"cHRM": None}, "", 24),
            ("cHRM of one point", pngref.make_png(3, 2, pngref.RGB, 8, rgb, extra=pngref.chunk(
                b"cHRM", struct.pack(">8I", 31270, 32900, 30000, 60000, 30000, 60000, 30000,
                                     60000))), {"cHRM": None}, "", 24),
        ]
        for name, blob, kept, described, bmp_bits in cases:
            with self.subTest(case=name):
                self.put("in.png", blob)
                self.scale("-S", "1", "-f", "in.png", "out.png")
                found = pngref.chunks(self.read("out.png"))
                for kind, data in kept.items():
                    self.assertEqual(found.get(kind), data, kind)
                # Written again, the output does not change.
                self.scale("-S", "1", "-f", "out.png", "again.png")
                self.assertEqual(self.read("again.png"), self.read("out.png"))
                if described:
                    _, out, _ = self.run_tool("--info", "in.png")
                    self.assertIn(described, out)
                self.scale("-S", "1", "-f", "in.png", "out.bmp")
                self.assertEqual(Bmp(self.read("out.bmp")).bits, bmp_bits)

    def test_png_through_standard_streams(self):
        rows = [[(x * 50, y * 60, 7) for x in range(5)] for y in range(3)]
        blob = pngref.make_png(5, 3, pngref.RGB, 8, rows, interlace=True)
        self.put("in.png", blob)
        self.scale("-s", "8x6", "in.png", "expected.png")
        expected = self.read("expected.png")
        # "-" as the output keeps the input's format.
        code, out, err = self.run_raw("-s", "8x6", "-", "-", stdin=blob)
        self.assertEqual((code, out), (0, expected), err)
        if not EMULATOR:
            result = subprocess.run([TOOL, "-s", "8x6", "-", "-"], input=blob,
                                    capture_output=True, env=tool_environment(), timeout=60)
            self.assertEqual((result.returncode, result.stdout), (0, expected),
                             result.stderr.decode())
            result = subprocess.run([TOOL, "-s", "8x6", "-", "-"], input=blob[:-30],
                                    capture_output=True, env=tool_environment(), timeout=60)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(),
                             "z32resize: standard input: truncated PNG data\n")

    def test_without_png_support(self):
        png = pngref.make_png(2, 2, pngref.GREY, 8, [[1, 2], [3, 4]])
        self.put("in.png", png)
        self.put("in.bmp", make_bmp(2, 2, 24, [[1, 2], [3, 4]]))
        self.refuse("in.png", "PNG support not built")
        self.refuse("in.png", "PNG support not built", "--info", "in.png")
        self.refuse_line("out.png", "PNG support not built", "-s", "3x3", "in.bmp", "out.png")
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.bmp", "in.png"])


# ---- JPEG and TIFF --------------------------------------------------------------------------------

def pillow_raw(im):
    """(rows, Kind) of a picture as the tool holds it, decoded by Pillow: 24-bit values
    r << 16 | g << 8 | b, RGBA with alpha on top, grey levels and palette indices as they
    are; a 1-bit picture as the index its photometric gives each pixel."""
    width, height = im.size
    data = list(im.getdata())
    if im.mode == "RGB":
        values, kind = [r << 16 | g << 8 | b for r, g, b in data], Kind(24)
    elif im.mode == "RGBA":
        values = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in data]
        kind = Kind(32, BI_BITFIELDS, (0xFF0000, 0xFF00, 0xFF, 0xFF000000))
    elif im.mode == "1":
        white = getattr(im, "tag_v2", {}).get(262) == 0
        values, kind = [int((v != 0) != white) for v in data], Kind(1)
    elif im.mode == "L":
        white = getattr(im, "tag_v2", {}).get(262) == 0
        values, kind = [255 - v if white else v for v in data], Kind(8, grey=True)
    else:
        values, kind = data, Kind(8)
    return [values[y * width:(y + 1) * width] for y in range(height)], kind


def tiff_entry(tag, kind, values):
    return tag, kind, values if isinstance(values, (list, tuple)) else [values]


def make_tiff(width, height, entries, data, order="<"):
    """A TIFF of one strip of data, little-endian or with order ">" big-endian: entries (tag,
    type, values), 3 SHORT, 4 LONG, 5 RATIONAL (pairs); the strip's offset and size are
    added."""
    entries = list(entries) + [tiff_entry(273, 4, 0), tiff_entry(279, 4, len(data))]
    entries.sort()
    sizes = {3: 2, 4: 4, 5: 8}
    ifd_at = 8 + len(data) + (len(data) & 1)
    extra_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd, extra = bytearray(struct.pack(order + "H", len(entries))), bytearray()
    for tag, kind, values in entries:
        if tag == 273:
            values = [8]
        if kind == 5:
            packed = b"".join(struct.pack(order + "II", n, d) for n, d in values)
            count = len(values)
        else:
            packed = b"".join(struct.pack(order + ("H" if kind == 3 else "I"), v) for v in values)
            count = len(values)
        if len(packed) <= 4:
            field = packed.ljust(4, b"\0")
        else:
            field = struct.pack(order + "I", extra_at + len(extra))
            extra += packed
        ifd += struct.pack(order + "HHI", tag, kind, count) + field
    ifd += b"\0\0\0\0"
    header = b"II*\0" if order == "<" else b"MM\0*"
    return (header + struct.pack(order + "I", ifd_at) + data + b"\0" * (len(data) & 1) + ifd +
            extra)


def bilevel_tiff(width, height, rows, photometric, extra=(), order="<"):
    """An uncompressed 1-bit TIFF of index rows (0 or 1)."""
    data = b"".join(pngref.pack_samples(r, 1) for r in rows)
    return make_tiff(width, height, [tiff_entry(256, 4, width), tiff_entry(257, 4, height),
                                     tiff_entry(258, 3, 1), tiff_entry(259, 3, 1),
                                     tiff_entry(262, 3, photometric), tiff_entry(277, 3, 1),
                                     tiff_entry(278, 4, height)] + list(extra), data, order)


def random_picture(rng, mode, width, height):
    im = Image.new(mode, (width, height))
    if mode == "1":
        im.putdata([255 * rng.randrange(2) for _ in range(width * height)])
    elif mode in ("L", "P"):
        if mode == "P":
            im.putpalette([rng.randrange(256) for _ in range(768)])
        im.putdata([rng.randrange(256) for _ in range(width * height)])
    else:
        im.putdata([tuple(rng.randrange(256) for _ in mode) for _ in range(width * height)])
    return im


def smooth_picture(mode, width, height):
    """A picture of gentle gradients, on which JPEG's losses stay small."""
    im = Image.new("RGB", (width, height))
    im.putdata([(x * 255 // width, y * 255 // height, (x + y) * 127 // (width + height))
                for y in range(height) for x in range(width)])
    return im.convert(mode)


def assert_channels_close(case, rows, expected, tolerance):
    """Checks that 24-bit rows have expected's red, green and blue to within tolerance."""
    case.assertEqual([len(r) for r in rows], [len(r) for r in expected])
    for y, (row, want) in enumerate(zip(rows, expected)):
        for x, (a, b) in enumerate(zip(row, want)):
            worst = max(abs((a >> s & 255) - (b >> s & 255)) for s in (0, 8, 16))
            if worst > tolerance:
                case.fail("row %d pixel %d: %06x, expected %06x" % (y, x, a, b))


class FormatCase(ToolCase):
    """Skips a class's tests where the format is not built, except the one for that case."""
    BUILT_FLAG = None
    NAME = None

    def setUp(self):
        built = globals()[self.BUILT_FLAG]
        absent_test = self._testMethodName == "test_without_support"
        if built == absent_test:
            raise unittest.SkipTest("%s support %s" % (self.NAME, "built" if built else
                                                        "not built"))
        super().setUp()

    def check_absent(self, blob, extension):
        self.put("in." + extension, blob)
        self.put("in.bmp", make_bmp(2, 2, 24, [[1, 2], [3, 4]]))
        message = "%s support not built" % self.NAME
        self.refuse("in." + extension, message)
        self.refuse("in." + extension, message, "--info", "in." + extension)
        self.refuse_line("out." + extension, message, "-s", "3x3", "in.bmp", "out." + extension)
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.bmp", "in." + extension])

    def check_damage(self, blob, name, variants, rng, last_byte_needed):
        """Truncations are refused with one line (one of the last byte too when the format
        needs it: a TIFF file's last bytes may be of fields unused); random damage is refused
        so or read."""
        self.put(name, blob)
        cuts = {8, len(blob) // 3, len(blob) // 2} | ({len(blob) - 1} if last_byte_needed else set())
        for cut in sorted(cuts):
            with self.subTest(cut=cut):
                self.put(name, blob[:cut])
                self.refuse(name, "")
        for i in range(variants):
            damaged = bytearray(blob)
            for _ in range(rng.randrange(1, 6)):
                damaged[rng.randrange(8, len(damaged))] = rng.randrange(256)
            self.put(name, bytes(damaged))
            with self.subTest(variant=i):
                code, _, err = self.run_tool("-q", "-s", "9x7", "-f", name, "out.bmp")
                self.assertIn(code, (0, 1), err)
                if code == 1:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("z32resize: %s: " % name), err)


class Jpeg(FormatCase):
    """JPEG files decoded as Pillow decodes them (both through libjpeg-turbo), scaled, and
    written as Pillow's encoder writes the same pixels; metadata kept; CMYK, transparency and
    damage refused."""
    BUILT_FLAG, NAME = "JPEG_BUILT", "JPEG"

    def test_decodes_as_pillow_and_scales(self):
        rng = random.Random(81)
        cases = [("RGB", {}), ("RGB", {"subsampling": 0}), ("RGB", {"progressive": True}),
                 ("L", {}), ("L", {"progressive": True, "quality": 40})]
        for mode, options in cases:
            # Wine's decoder rebuilds halved chroma by a scaled inverse DCT where
            # libjpeg-turbo interpolates between samples: the two agree closely on a smooth
            # picture only, and on that within 6 levels (7 once scaled and rounded).
            wine_chroma = WINDOWS and mode == "RGB" and options.get("subsampling") != 0
            picture = smooth_picture(mode, 13, 9) if wine_chroma else \
                random_picture(rng, mode, 13, 9)
            picture.save(self.path("in.jpg"), **options)
            with Image.open(self.path("in.jpg")) as im:
                rows, kind = pillow_raw(im)
            for size, method in (((13, 9), "bilinear"), ((20, 6), "bilinear"),
                                 ((5, 11), "nearest")):
                with self.subTest(mode=mode, options=options, size=size, method=method):
                    self.scale("-q", "-m", method, "-s", "%dx%d" % size, "-f", "in.jpg",
                               "out.bmp")
                    out = Bmp(self.read("out.bmp"))
                    self.assertTrue(out.top_down)
                    self.assertEqual(out.bits, 24 if mode == "RGB" else 8)
                    expected = kind.scale(rows, size[0], size[1], method)
                    if wine_chroma:
                        assert_channels_close(self, out.rows, expected, 7)
                    else:
                        self.assertRowsEqual(out.rows, expected, "%s %r" % (mode, options))

    def test_output_matches_pillow_encoder(self):
        # The tool's JPEG of a picture decodes to the pixels of Pillow's JPEG of the same
        # pixels at the same quality: the same encoder settings. Wine's encoder ignores the
        # quality asked and always writes quality 75, which the tool refuses to pass off as
        # another; its colour files halve the chroma by a scaled DCT, not by averaging, so
        # only their luma is Pillow's.
        rng = random.Random(82)
        qualities = (75,) if WINDOWS else (None, 50, 100)
        for mode, bits, palette in (("RGB", 24, []), ("L", 8, GREY_256)):
            raw = [[rng.getrandbits(bits) for _ in range(11)] for _ in range(7)]
            self.put("in.bmp", make_bmp(11, 7, bits, raw, palette=palette))
            for quality in qualities:
                with self.subTest(mode=mode, quality=quality):
                    extra = ["--quality", str(quality)] if quality else []
                    self.scale("-q", "-s", "17x10", "-f", *extra, "in.bmp", "out.jpg")
                    self.scale("-q", "-s", "17x10", "-f", "in.bmp", "out.bmp")
                    with Image.open(self.path("out.bmp")) as im:
                        im.convert(mode).save(self.path("pillow.jpg"), quality=quality or 90)
                    self.assert_same_jpeg_pixels("out.jpg", "pillow.jpg", mode, (17, 10))
        # Palette pictures become colour JPEG files, grey palettes grey ones.
        quality = 75 if WINDOWS else 100
        for bits, palette, mode in ((1, [(10, 200, 30), (250, 240, 5)], "RGB"),
                                    (4, GREY_16, "L"), (8, random_palette(rng, 256), "RGB")):
            raw = [[rng.getrandbits(bits) for _ in range(6)] for _ in range(5)]
            self.put("in.bmp", make_bmp(6, 5, bits, raw, palette=palette))
            with self.subTest(bits=bits, mode=mode):
                self.scale("-q", "-s", "6x5", "-f", "--quality", str(quality), "in.bmp",
                           "out.jpg")
                with Image.open(self.path("in.bmp")) as im:
                    im.convert(mode).save(self.path("pillow.jpg"), quality=quality)
                self.assert_same_jpeg_pixels("out.jpg", "pillow.jpg", mode, (6, 5))
        if WINDOWS:
            for extra in ([], ["--quality", "50"], ["--quality", "100"]):
                with self.subTest(refused=extra):
                    self.refuse_line("out.jpg", "the Windows Imaging Component ignored the "
                                     "quality asked and wrote quality 75", "-S", "1", "-f", *extra,
                                     "in.bmp", "out.jpg")

    def assert_same_jpeg_pixels(self, name, pillow_name, mode, size):
        with Image.open(self.path(name)) as a, Image.open(self.path(pillow_name)) as b:
            self.assertEqual((a.mode, a.size), (mode, size))
            if WINDOWS and mode == "RGB":
                a.draft("YCbCr", None)
                b.draft("YCbCr", None)
                self.assertEqual([p[0] for p in a.getdata()], [p[0] for p in b.getdata()])
            else:
                self.assertEqual(list(a.getdata()), list(b.getdata()))

    def test_quality_is_checked(self):
        self.put("in.bmp", make_bmp(2, 2, 24, [[1, 2], [3, 4]]))
        for value in ("0", "101", "x", "9.5", ""):
            with self.subTest(value=value):
                code, _, err = self.run_tool("--quality", value, "-S", "2", "in.bmp", "o.jpg")
                self.assertEqual(code, 2, err)
                self.assertIn("quality", err.splitlines()[0])
        code, _, err = self.run_tool("--info", "--quality", "50", "in.bmp")
        self.assertEqual(code, 2, err)

    def test_metadata_is_kept(self):
        exif = (b"Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                b"\0\0\0\0" + bytes(range(40)))
        icc = bytes(random.Random(83).getrandbits(8) for _ in range(150000))  # three markers
        smooth_picture("RGB", 40, 24).save(self.path("in.jpg"), dpi=(300, 150), exif=exif,
                                           icc_profile=icc)
        # Wine's encoder writes quality 75 only (see test_output_matches_pillow_encoder).
        quality = ["--quality", "75"] if WINDOWS else []
        for target in ("out.jpg", "out.bmp"):
            with self.subTest(target=target):
                self.scale("-q", "-S", "0.5", "-f", *quality, "in.jpg", target)
                with Image.open(self.path(target)) as im:
                    self.assertEqual(im.size, (20, 12))  # the orientation is not applied
                    if target == "out.jpg":
                        self.assertEqual(im.info.get("icc_profile"), icc)
                        self.assertEqual(im.info.get("exif"), exif)
                        self.assertEqual(im.getexif().get(0x0112), 6)
                        self.assertEqual(im.info.get("dpi"), (300, 150))
                if target == "out.bmp":
                    self.assertEqual(Bmp(self.read(target)).density, (11811, 5906))
        # A file without a JFIF marker gets none; BMP densities become dots per inch.
        smooth_picture("RGB", 8, 8).save(self.path("in.bmp"))
        self.put("in.bmp", make_bmp(4, 4, 24, [[0] * 4] * 4, density=(3937, 7874)))
        self.scale("-q", "-S", "1", "-f", *quality, "in.bmp", "out.jpg")
        with Image.open(self.path("out.jpg")) as im:
            self.assertEqual(im.info.get("dpi"), (100, 200))
            self.assertNotIn("exif", im.info)
            self.assertNotIn("icc_profile", im.info)

    def test_info_describes_jpeg_files(self):
        exif = b"Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x03\0\0\0\0\0\0\0"
        smooth_picture("RGB", 9, 5).save(self.path("c.jpg"), dpi=(72, 72), exif=exif,
                                         icc_profile=b"\1" * 600)
        smooth_picture("L", 4, 3).save(self.path("g.jpg"), progressive=True)
        expected = {
            "c.jpg": ["format: JPEG", "width: 9", "height: 5", "colour space: YCbCr",
                      "components: 3", "coding: sequential", "density: 72 x 72 per inch",
                      "ICC profile: 600 bytes",
                      "EXIF: %d bytes, orientation 3 (kept, not applied)" % len(exif),
                      "code: 24 (3-byte pixels, method as asked)"],
            "g.jpg": ["format: JPEG", "width: 4", "height: 3", "colour space: grey",
                      "components: 1", "coding: progressive",
                      "density: 1 x 1 (aspect ratio only)", "ICC profile: none", "EXIF: none",
                      "code: 9 (grey levels, method as asked)"],
        }
        for name, lines in expected.items():
            with self.subTest(name=name):
                code, out, err = self.run_tool("--info", name)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(out.splitlines(), ["file: " + name] + lines)

    def test_refuses_cmyk_transparency_and_damage(self):
        smooth_picture("CMYK", 8, 8).save(self.path("k.jpg"))
        self.refuse("k.jpg", "CMYK JPEG files with 4 components are not supported")
        self.refuse("k.jpg", "CMYK JPEG", "--info", "k.jpg")
        self.put("a.png", pngref.make_png(2, 1, pngref.RGBA, 8, [[(1, 2, 3, 4), (5, 6, 7, 8)]]))
        self.refuse_line("out.jpg", "cannot hold transparency", "-S", "2", "a.png", "out.jpg")
        self.put("in.bmp", make_bmp(2, 1, 24, [[1, 2]]))
        self.refuse_line("out.jpg", "at most 65500 pixels a side, not 65501 x 1", "-s",
                         "65501x1", "in.bmp", "out.jpg")
        self.assertFalse(os.path.exists(self.path("out.jpg")))
        self.assertEqual(self.stray_files(), [])
        # Bytes damaged inside the picture are refused as libjpeg-turbo's warning says.
        smooth_picture("RGB", 32, 32).save(self.path("c.jpg"), quality=90)
        blob = self.read("c.jpg")
        self.put("d.jpg", blob[:len(blob) // 2] + b"\xff\xd9")
        self.refuse("d.jpg", "JPEG data")
        self.put("x.jpg", blob[:len(blob) // 2] + bytes(range(256)) + blob[len(blob) // 2:])
        self.refuse("x.jpg", "bad JPEG data: ")
        self.put("t.jpg", blob[:len(blob) // 2])
        self.refuse("t.jpg", "truncated JPEG data")
        self.put("n.jpg", b"\xff\xd8\xff")
        self.refuse("n.jpg", "truncated JPEG data")
        random_picture(random.Random(84), "RGB", 24, 16).save(self.path("p.jpg"),
                                                             progressive=True)
        for name in ("c.jpg", "p.jpg"):
            self.check_damage(self.read(name), "in.jpg", 25, random.Random(85), True)

    # Pictures of more than one strip: (mode, width, height, quality, strips). The writer codes
    # colour in strips of whole groups of 8 MCU rows of 16 (grey: of 8) holding at least 2^18
    # pixels, with a restart marker after every MCU row; a picture of one strip is coded whole.
    STRIP_CASES = [
        ("RGB", 2050, 300, 90, 3),  # 128 + 128 + 44 rows; neither side a multiple of 16
        ("RGB", 2050, 256, 90, 2),  # the last strip ends on an MCU row
        ("RGB", 2050, 129, 50, 2),  # a last strip of one row
        ("RGB", 700, 800, 100, 3),  # three groups a strip: 384 + 384 + 32 rows
        ("RGB", 2050, 128, 90, 1),  # one strip: coded whole
        ("L", 4100, 150, 90, 3),    # 64 + 64 + 22 rows; neither side a multiple of 8
        ("L", 4100, 65, 75, 2),
        ("L", 4100, 64, 90, 1),
    ]

    def jpeg_tools(self):
        if WINDOWS:
            self.skipTest("the Windows tool codes JPEG files whole, through the imaging "
                          "component")
        for name in ("djpeg", "cjpeg"):
            if shutil.which(name) is None:
                self.fail("%s is needed (Debian: libjpeg-turbo-progs)" % name)

    def djpeg_clean(self, name):
        """Decodes name with djpeg, which warns of restart markers out of turn ("Corrupt JPEG
        data") on standard error; returns (status, standard error)."""
        result = subprocess.run(["djpeg", "-outfile", os.devnull, self.path(name)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        return result.returncode, result.stderr.decode("utf-8", "replace")

    def test_strips_make_one_whole_picture(self):
        """The file of a picture coded in strips is the file of a whole-picture encode with a
        restart marker after every MCU row (cjpeg -restart 1), the same at every thread count,
        and decodes, with djpeg, ImageMagick, Pillow and the tool itself, to the pixels of a
        whole-picture encode without restart markers (Pillow's)."""
        self.jpeg_tools()
        magick = imagemagick()
        if magick is None:
            self.fail("ImageMagick is needed (Debian: imagemagick)")
        rng = random.Random(86)
        for mode, width, height, quality, strips in self.STRIP_CASES:
            with self.subTest(mode=mode, size=(width, height), quality=quality):
                picture = Image.frombytes(mode, (width, height),
                                          rng.randbytes(width * height * len(mode)))
                picture.save(self.path("in.bmp"), dpi=(0, 0))  # no density: cjpeg writes none
                picture.save(self.path("in.pnm"))
                picture.save(self.path("pillow.jpg"), quality=quality)
                blobs = set()
                # A picture of one strip is coded whole at every count: one run tells.
                for threads in ("1", "2", "3", "8") if strips > 1 else ("8",):
                    self.scale("-q", "-f", "-j", threads, "--quality", str(quality), "-S", "1",
                               "in.bmp", "out.jpg")
                    blobs.add(self.read("out.jpg"))
                self.assertEqual(len(blobs), 1, "bytes differ between thread counts")
                blob = blobs.pop()
                restart = ["-restart", "1"] if strips > 1 else []
                whole = subprocess.run(["cjpeg", "-quality", str(quality)] + restart +
                                       [self.path("in.pnm")], stdout=subprocess.PIPE,
                                       check=True, timeout=60).stdout
                if blob != whole:
                    at = next((i for i, (a, b) in enumerate(zip(blob, whole)) if a != b),
                              min(len(blob), len(whole)))
                    self.fail("%d bytes, cjpeg's %d; the first difference at byte %d" %
                              (len(blob), len(whole), at))
                # A strip boundary per restart marker of the last number, at every eighth MCU
                # row: one marker of each number per group of eight.
                mcu = 16 if mode == "RGB" else 8
                rows = (height + mcu - 1) // mcu
                for number in range(8):
                    marker = bytes((0xFF, 0xD0 + number))
                    expected = (rows - 1 - number + 7) // 8 if strips > 1 else 0
                    self.assertEqual(blob.count(marker), expected, "RST%d" % number)
                self.assertEqual(self.djpeg_clean("out.jpg"), (0, ""))
                with Image.open(self.path("out.jpg")) as a, \
                        Image.open(self.path("pillow.jpg")) as b:
                    self.assertEqual((a.mode, a.size), (mode, (width, height)))
                    self.assertEqual(a.tobytes(), b.tobytes())
                    pixels = b.tobytes()
                self.scale("-q", "-f", "-S", "1", "out.jpg", "back.bmp")
                with Image.open(self.path("back.bmp")) as back:
                    self.assertEqual(back.convert(mode).tobytes(), pixels)
                shown = []
                for name in ("out.jpg", "pillow.jpg"):
                    result = subprocess.run([magick, self.path(name), self.path(name + ".pnm")],
                                            stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual((result.returncode, result.stderr), (0, b""), name)
                    with Image.open(self.path(name + ".pnm")) as im:
                        shown.append(im.convert(mode).tobytes())
                self.assertEqual(shown[0], shown[1])

    def test_restart_numbers_out_of_turn_are_refused(self):
        """The decoders the join is checked with see a restart marker of the wrong number at a
        join between strips: djpeg warns and the tool refuses the file."""
        self.jpeg_tools()
        picture = Image.frombytes("RGB", (2050, 300), random.Random(87).randbytes(2050 * 300 * 3))
        picture.save(self.path("in.bmp"))
        self.scale("-q", "-S", "1", "in.bmp", "out.jpg")
        blob = self.read("out.jpg")
        self.assertEqual(self.djpeg_clean("out.jpg"), (0, ""))
        join = blob.index(b"\xff\xd7")  # after the first strip's eight MCU rows
        for number in (0xD0, 0xD6):
            with self.subTest(marker=hex(number)):
                self.put("bad.jpg", blob[:join + 1] + bytes((number,)) + blob[join + 2:])
                status, err = self.djpeg_clean("bad.jpg")
                self.assertIn("Corrupt JPEG data", err)
                self.refuse("bad.jpg", "bad JPEG data: Corrupt JPEG data")

    def test_strips_report_a_failed_write(self):
        self.jpeg_tools()
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        picture = Image.frombytes("RGB", (2050, 300), random.Random(89).randbytes(2050 * 300 * 3))
        picture.save(self.path("in.bmp"))
        for threads in ("1", "8"):  # coded whole, and in strips
            with self.subTest(threads=threads):
                self.refuse_line("/dev/full", "cannot write: No space left on device", "-j",
                                 threads, "--format", "jpeg", "-S", "1", "in.bmp", "/dev/full")

    def test_strips_keep_metadata_once(self):
        self.jpeg_tools()
        exif = b"Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x03\0\0\0\0\0\0"
        icc = bytes(random.Random(88).getrandbits(8) for _ in range(70000))  # two markers
        smooth_picture("RGB", 1025, 150).save(self.path("in.jpg"), dpi=(200, 100), exif=exif,
                                              icc_profile=icc)
        self.scale("-q", "-S", "2", "in.jpg", "out.jpg")  # 2050 x 300: three strips
        blob = self.read("out.jpg")
        self.assertEqual(blob.count(b"\xff\xd7"), 2)
        self.assertEqual((blob.count(b"Exif\0\0"), blob.count(b"ICC_PROFILE\0")), (1, 2))
        self.assertEqual((blob.count(b"\xff\xd8"), blob.count(b"\xff\xd9")), (1, 1))
        self.assertEqual(self.djpeg_clean("out.jpg"), (0, ""))
        with Image.open(self.path("out.jpg")) as im:
            self.assertEqual(im.size, (2050, 300))
            self.assertEqual(im.info.get("icc_profile"), icc)
            self.assertEqual(im.info.get("exif"), exif)
            self.assertEqual(im.info.get("dpi"), (200, 100))

    def test_without_support(self):
        self.check_absent(b"\xff\xd8\xff\xe0" + bytes(40), "jpg")


# Pillow's names of the TIFF compressions and their tag values.
TIFF_COMPRESSIONS = {None: 1, "group3": 3, "group4": 4, "tiff_lzw": 5, "tiff_adobe_deflate": 8,
                     "packbits": 32773}
# The tool's names of the compressions it writes (Deflate is 8 or 32946).
TIFF_COMPRESSION_NAMES = {1: "none", 2: "CCITT modified Huffman", 3: "CCITT G3", 4: "CCITT G4",
                          5: "LZW", 8: "Deflate", 32946: "Deflate", 32773: "PackBits"}
# The line of a Windows TIFF output written otherwise than asked: the imaging component under
# Wine ignores the compression option and writes no ICC profile or orientation tag.
WIC_TIFF_NOTE = re.compile(r"z32resize: (.+?): the Windows Imaging Component (.+); the pixels "
                           r"are the same$")
WIC_TIFF_COMPRESSION = re.compile(r"ignored the compression asked \((.+?)\) and wrote "
                                  r"(the file uncompressed|[^,]+?)(?:, | and |$)")


class Tiff(FormatCase):
    """TIFF files of each kind and compression written by Pillow and by hand, scaled to TIFF
    and BMP and read back by Pillow; the compression, photometric interpretation and
    resolution kept; other kinds, later pages and damage reported."""
    BUILT_FLAG, NAME = "TIFF_BUILT", "TIFF"

    def written_compression(self, compression, note):
        """The Compression value a TIFF output must have and what the encoder left out: the
        compression asked unless note (the tool's line on the output, or None) says the
        encoder wrote another."""
        if note is None:
            return compression, ""
        self.assertTrue(WINDOWS, note)
        written = WIC_TIFF_COMPRESSION.search(note)
        if written is None:
            return compression, note
        self.assertEqual(written.group(1), TIFF_COMPRESSION_NAMES[compression], note)
        names = dict((name, tag) for tag, name in TIFF_COMPRESSION_NAMES.items())
        names["the file uncompressed"] = 1
        self.assertNotEqual(names[written.group(2)], compression, note)
        return names[written.group(2)], note

    def tiff_notes(self, err):
        """The tool's lines on TIFF outputs written otherwise than asked, by output name."""
        notes = {}
        for line in err.splitlines():
            note = WIC_TIFF_NOTE.match(line)
            self.assertTrue(note, err)
            notes[note.group(1)] = note.group(2)
        return notes

    def scale_tiff(self, compression, *args, stdin=None):
        """Runs a scaling to a TIFF output that must succeed and returns (the Compression value
        the output must have, what the encoder left out, standard output)."""
        code, out, err = self.run_raw(*args, stdin=stdin)
        self.assertEqual(code, 0, "%s failed: %s" % (args, err))
        notes = self.tiff_notes(err)
        self.assertLessEqual(len(notes), 1, err)
        written, left_out = self.written_compression(compression, next(iter(notes.values()), None))
        return written, left_out, out

    def assertCompression(self, im, compression):
        self.assertEqual(TIFF_COMPRESSION_NAMES.get(im.tag_v2.get(259, 1)),
                         TIFF_COMPRESSION_NAMES[compression])

    def tiff_rows(self, im, photometric):
        """pillow_raw's rows of a grey TIFF output, as values of the given photometric: the
        imaging component writes min-is-white grey as min-is-black, the same pixels."""
        got, kind = pillow_raw(im)
        if im.tag_v2.get(262) != photometric and {im.tag_v2.get(262), photometric} == {0, 1}:
            most = (1 << kind.bits) - 1
            got = [[most - v for v in row] for row in got]
        return got

    def check_tiff_output(self, rows, kind, size, method, compression, photometric,
                          tif="out.tif", bmp="out.bmp"):
        with Image.open(self.path(tif)) as im:
            self.assertEqual(im.size, size)
            self.assertCompression(im, compression)
            self.assertEqual(im.tag_v2.get(262), 1 if WINDOWS and photometric == 0 else
                             photometric)
            got = self.tiff_rows(im, photometric)
            beside = Bmp(self.read(bmp))
            # A grey BMP output holds values of its own palette's way up (white first for a
            # min-is-white input).
            if photometric in (0, 1):
                photometric = 0 if beside.palette[:1] == [(255,) * 3] else 1
            got_bmp = self.tiff_rows(im, photometric)
        self.assertRowsEqual(got, kind.scale(rows, size[0], size[1], method), tif)
        self.assertRowsEqual(beside.rows, got_bmp, bmp + " beside " + tif)

    def test_every_kind_and_compression_round_trips(self):
        rng = random.Random(91)
        cases = [("1", c) for c in (None, "group3", "group4", "packbits")] + \
            [("L", c) for c in (None, "tiff_lzw", "tiff_adobe_deflate")] + \
            [("P", c) for c in (None, "tiff_lzw")] + \
            [("RGB", c) for c in (None, "tiff_lzw", "tiff_adobe_deflate", "packbits")] + \
            [("RGBA", c) for c in (None, "tiff_lzw", "tiff_adobe_deflate")]
        sizes = (((19, 11), "bilinear"), ((30, 7), "bilinear"), ((8, 16), "nearest"))
        inputs = []
        for mode, compression in cases:
            name = "%s-%s.tif" % (mode, compression)
            random_picture(rng, mode, 19, 11).save(self.path(name), compression=compression)
            with Image.open(self.path(name)) as im:
                inputs.append((name, pillow_raw(im), im.tag_v2[262]))
        if WINDOWS:
            # A run under Wine takes long: each case at one of the sizes, in turn, the cases of
            # one size scaled in one run into a folder.
            for k, (size, method) in enumerate(sizes):
                names = [name for name, _, _ in inputs[k::3]]
                args = ("-q", "-m", method, "-s", "%dx%d" % size, "-f")
                code, _, err = self.run_raw(*args, "-o", "t%d" % k, *names)
                self.assertEqual(code, 0, err)
                notes = self.tiff_notes(err)
                self.scale(*args, "--format", "bmp", "-o", "b%d" % k, *names)
                for (mode, compression), (name, (rows, kind), photometric) in \
                        list(zip(cases, inputs))[k::3]:
                    with self.subTest(mode=mode, compression=compression, size=size):
                        tif, bmp = "t%d/%s" % (k, name), "b%d/%s.bmp" % (k, name[:-4])
                        written, _ = self.written_compression(TIFF_COMPRESSIONS[compression],
                                                              notes.get(tif))
                        self.check_tiff_output(rows, kind, size, method, written, photometric,
                                               tif, bmp)
            return
        for (mode, compression), (name, (rows, kind), photometric) in zip(cases, inputs):
            for size, method in sizes:
                with self.subTest(mode=mode, compression=compression, size=size, method=method):
                    args = ("-q", "-m", method, "-s", "%dx%d" % size, "-f", name)
                    written, _, _ = self.scale_tiff(TIFF_COMPRESSIONS[compression], *args,
                                                    "out.tif")
                    self.scale(*args, "out.bmp")
                    self.check_tiff_output(rows, kind, size, method, written, photometric)

    def test_hand_made_kinds(self):
        rng = random.Random(92)
        rows = [[rng.randrange(2) for _ in range(21)] for _ in range(6)]
        white = bilevel_tiff(21, 6, rows, 0)
        black = bilevel_tiff(21, 6, rows, 1)
        big_endian = bilevel_tiff(21, 6, rows, 0, [tiff_entry(282, 5, [(300, 1)]),
                                                   tiff_entry(283, 5, [(1200, 2)])], order=">")
        grey4 = [[rng.randrange(16) for _ in range(9)] for _ in range(5)]
        grey4_tiff = make_tiff(9, 5, [tiff_entry(256, 4, 9), tiff_entry(257, 4, 5),
                                      tiff_entry(258, 3, 4), tiff_entry(259, 3, 1),
                                      tiff_entry(262, 3, 1), tiff_entry(277, 3, 1),
                                      tiff_entry(278, 4, 5)],
                               b"".join(pngref.pack_samples(r, 4) for r in grey4))
        cases = (("min-is-white", white, rows, Kind(1), 0, [(255,) * 3, (0,) * 3]),
                 ("min-is-black", black, rows, Kind(1), 1, [(0,) * 3, (255,) * 3]),
                 ("big-endian", big_endian, rows, Kind(1), 0, [(255,) * 3, (0,) * 3]),
                 ("grey4", grey4_tiff, grey4, Kind(4, grey=True), 1, GREY_16))
        for case in cases:
            self.put(case[0] + ".tif", case[1])
        for method in ("nearest", "bilinear"):
            args = ("-q", "-m", method, "-s", "13x9", "-f")
            if WINDOWS:
                # A run under Wine takes long: every kind in one run into a folder per format.
                folder = method + "-"
                inputs = [case[0] + ".tif" for case in cases]
                self.scale(*args, "--format", "bmp", "-o", folder + "bmp", *inputs)
                self.scale(*args, "-o", folder + "tif", *inputs)
            for name, _, raw, kind, photometric, palette in cases:
                with self.subTest(name=name, method=method):
                    bmp, tif = "out.bmp", "out.tif"
                    if WINDOWS:
                        bmp, tif = "%sbmp/%s.bmp" % (folder, name), "%stif/%s.tif" % (folder, name)
                    else:
                        self.scale(*args, name + ".tif", bmp)
                        self.scale(*args, name + ".tif", tif)
                    out = Bmp(self.read(bmp))
                    self.assertEqual(out.palette, palette)
                    self.assertRowsEqual(out.rows, kind.scale(raw, 13, 9, method), name)
                    # 300 and 600 dots per inch (no unit given: inches).
                    self.assertEqual(out.density, (11811, 23622) if name == "big-endian" else
                                     (0, 0))
                    with Image.open(self.path(tif)) as im:
                        self.assertEqual((im.tag_v2[259], im.tag_v2[262]),
                                         (1, 1 if WINDOWS else photometric))
                        if name != "grey4":
                            self.assertRowsEqual(self.tiff_rows(im, photometric), out.rows, name)
        # A 1-bit min-is-white BMP picture becomes a min-is-white CCITT G4 file, and that file
        # scaled again keeps both.
        self.put("in.bmp", make_bmp(21, 6, 1, rows, palette=[(255,) * 3, (0,) * 3],
                                    top_down=True))
        self.scale_tiff(4, "-q", "-S", "1", "-f", "in.bmp", "g4.tif")
        with Image.open(self.path("g4.tif")) as im:
            compression = im.tag_v2[259]
        written, _, _ = self.scale_tiff(compression, "-q", "-s", "13x9", "-f", "g4.tif", "out.tif")
        self.scale("-q", "-s", "13x9", "-f", "g4.tif", "out.bmp")
        self.check_tiff_output(rows, Kind(1), (13, 9), "nearest", written, 0)

    def test_min_is_white_faxes(self):
        """1-bit min-is-white files of each fax coding read as the file's values (0 white), as
        Pillow decodes them; made from Pillow's min-is-black files by setting the field."""
        rng = random.Random(99)
        for compression in ("group4", "group3", None):
            with self.subTest(compression=compression):
                random_picture(rng, "1", 37, 12).save(self.path("b.tif"),
                                                      compression=compression)
                blob = bytearray(self.read("b.tif"))
                ifd = struct.unpack_from("<I", blob, 4)[0]
                count = struct.unpack_from("<H", blob, ifd)[0]
                for i in range(count):
                    at = ifd + 2 + 12 * i
                    if struct.unpack_from("<H", blob, at)[0] == 262:
                        struct.pack_into("<H", blob, at + 8, 0)
                self.put("in.tif", bytes(blob))
                with Image.open(self.path("in.tif")) as im:
                    self.assertEqual(im.tag_v2[262], 0)
                    rows, kind = pillow_raw(im)
                self.scale("-q", "-S", "1", "-f", "in.tif", "out.bmp")
                out = Bmp(self.read("out.bmp"))
                self.assertEqual(out.palette, [(255,) * 3, (0,) * 3])
                self.assertRowsEqual(out.rows, rows, "min-is-white")
                written, _, _ = self.scale_tiff(TIFF_COMPRESSIONS[compression], "-q", "-S", "1",
                                                "-f", "in.tif", "out.tif")
                self.check_tiff_output(rows, kind, (37, 12), "nearest", written, 0)

    def test_orientation_is_kept_or_said(self):
        # Kept as a tag, not applied; an encoder that cannot write it is said to have dropped it.
        blob = make_tiff(3, 2, [tiff_entry(256, 4, 3), tiff_entry(257, 4, 2),
                                tiff_entry(258, 3, 8), tiff_entry(259, 3, 1),
                                tiff_entry(262, 3, 1), tiff_entry(274, 3, 6),
                                tiff_entry(277, 3, 1), tiff_entry(278, 4, 2)], bytes(range(6)))
        self.put("in.tif", blob)
        _, left_out, _ = self.scale_tiff(1, "-q", "-S", "1", "-f", "in.tif", "out.tif")
        dropped = "dropped the orientation tag (6)" in left_out
        with Image.open(self.path("out.tif")) as im, Image.open(self.path("in.tif")) as source:
            self.assertEqual(im.tag_v2.get(274, 1), 1 if dropped else 6)
            # Pillow turns a picture by its tag: the same turn of the same stored pixels.
            self.assertEqual(list(im.getdata()),
                             list(range(6)) if dropped else list(source.getdata()))

    def test_refuses_broken_fields(self):
        """Fields that point outside the file or contradict each other are refused with one
        line, before any pixel is decoded."""
        good = make_tiff(4, 2, [tiff_entry(256, 4, 4), tiff_entry(257, 4, 2),
                                tiff_entry(258, 3, 8), tiff_entry(259, 3, 1),
                                tiff_entry(262, 3, 1), tiff_entry(277, 3, 1),
                                tiff_entry(278, 4, 2)], bytes(8))
        def patched(tag, value):
            blob = bytearray(good)
            ifd = struct.unpack_from("<I", blob, 4)[0]
            for i in range(struct.unpack_from("<H", blob, ifd)[0]):
                at = ifd + 2 + 12 * i
                if struct.unpack_from("<H", blob, at)[0] == tag:
                    struct.pack_into("<I", blob, at + 8, value)
            return bytes(blob)
        cases = [
            ("page past the end", b"II*\0" + struct.pack("<I", len(good)) + good[8:]),
            ("fields past the end", good[:8] + b"\xff\x00" + bytes(12)),
            ("strip past the end", patched(273, len(good) - 4)),
        ]
        if WINDOWS:
            # libtiff reads such a file as grey; the tool's own reader of the fields refuses it.
            cases.append(("palette without colour map", patched(262, 3)))
        for name, blob in cases:
            with self.subTest(case=name):
                self.put("in.tif", blob)
                self.refuse("in.tif", "bad TIFF data: ")
        # An uncompressed strip larger than its rows is read, as libtiff reads it.
        self.put("in.tif", patched(279, 1 << 30))
        self.scale("-q", "-S", "1", "-f", "in.tif", "out.bmp")
        self.assertRowsEqual(Bmp(self.read("out.bmp")).rows, [[0] * 4] * 2, "large strip")

    def test_bmp_and_png_to_tiff(self):
        rng = random.Random(93)
        cases = [("mono", 1, BI_RGB, None, [(10, 200, 30), (250, 240, 5)], 3, 5),
                 ("grey8", 8, BI_RGB, None, GREY_256, 1, 5),
                 ("index4", 4, BI_RGB, None, random_palette(rng, 16), 3, 5),
                 ("rgb24", 24, BI_RGB, None, [], 2, 5),
                 ("rgb565", 16, BI_BITFIELDS, ref.MASKS_565, [], 2, 5),
                 ("alpha32", 32, BI_BITFIELDS, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), [], 2, 5)]
        for name, bits, compression, masks, palette, _, _ in cases:
            raw = [[rng.getrandbits(bits) for _ in range(7)] for _ in range(4)]
            self.put(name + ".bmp", make_bmp(7, 4, bits, raw, palette=palette,
                                             compression=compression, masks=masks,
                                             header=124 if masks else 40))
        os.mkdir(self.path("tif"))
        os.mkdir(self.path("png"))
        args = ("-q", "-m", "nearest", "-s", "9x5", "-f")
        notes = {}
        if WINDOWS:
            # A run under Wine takes long: every kind in one run into a folder per format.
            inputs = [case[0] + ".bmp" for case in cases]
            code, _, err = self.run_raw(*args, "--format", "tiff", "-o", "tif", *inputs)
            self.assertEqual(code, 0, err)
            notes = self.tiff_notes(err)
            self.scale(*args, "--format", "png", "-o", "png", *inputs)
        for name, _, _, masks, _, photometric, tiff_compression in cases:
            tif, png = "tif/%s.tif" % name, "png/%s.png" % name
            with self.subTest(kind=name):
                if WINDOWS:
                    written, _ = self.written_compression(tiff_compression, notes.get(tif))
                else:
                    written, _, _ = self.scale_tiff(tiff_compression, *args, name + ".bmp", tif)
                    self.scale(*args, name + ".bmp", png)
                with Image.open(self.path(tif)) as a, Image.open(self.path(png)) as b:
                    self.assertCompression(a, written)
                    self.assertEqual(a.tag_v2[262], photometric)
                    shown = "RGBA" if masks and masks[3] else "RGB"
                    self.assertEqual(list(a.convert(shown).getdata()),
                                     list(b.convert(shown).getdata()))

    def test_resolution_and_profile_are_kept(self):
        icc = bytes(range(256)) * 3
        random_picture(random.Random(94), "RGB", 6, 4).save(
            self.path("in.tif"), dpi=(200, 300), icc_profile=icc, compression="tiff_lzw")
        _, left_out, _ = self.scale_tiff(5, "-q", "-S", "2", "-f", "in.tif", "out.tif")
        self.scale("-q", "-S", "2", "-f", "in.tif", "out.bmp")
        with Image.open(self.path("out.tif")) as im:
            self.assertEqual((im.tag_v2[282], im.tag_v2[283], im.tag_v2[296]), (200, 300, 2))
            # An encoder that writes no profile is said to have dropped it.
            self.assertEqual(im.info.get("icc_profile"),
                             None if "dropped the ICC profile" in left_out else icc)
        self.assertEqual(Bmp(self.read("out.bmp")).density, (7874, 11811))
        # A BMP's density becomes pixels per centimetre; on Windows dots per inch, the unit the
        # imaging component writes.
        self.put("in.bmp", make_bmp(2, 2, 24, [[1, 2], [3, 4]], density=(3937, 5000)))
        self.scale_tiff(5, "-q", "-S", "1", "-f", "in.bmp", "out.tif")
        with Image.open(self.path("out.tif")) as im:
            self.assertEqual((round(float(im.tag_v2[282]), 3), round(float(im.tag_v2[283]), 3),
                              im.tag_v2[296]), (100.0, 127.0, 2) if WINDOWS else (39.37, 50, 3))

    def test_first_page_of_several(self):
        rng = random.Random(95)
        pages = [random_picture(rng, "L", 5, 4) for _ in range(3)]
        pages[0].save(self.path("in.tif"), save_all=True, append_images=pages[1:])
        code, _, err = self.run_tool("-s", "5x4", "in.tif", "out.bmp")
        self.assertEqual(code, 0, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertEqual(lines[0], "z32resize: in.tif: has 3 pages; only the first is read")
        self.assertRowsEqual(Bmp(self.read("out.bmp")).rows, pillow_raw(pages[0])[0], "page 1")
        code, _, err = self.run_tool("-q", "-f", "-s", "5x4", "in.tif", "out.bmp")
        self.assertEqual((code, err), (0, ""))
        code, out, _ = self.run_tool("--info", "in.tif")
        self.assertIn("pages: 3 (the first is read)\n", out)

    def test_info_describes_tiff_files(self):
        random_picture(random.Random(96), "1", 10, 3).save(self.path("in.tif"),
                                                          compression="group4", dpi=(300, 300))
        code, out, err = self.run_tool("--info", "in.tif")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            "file: in.tif", "format: TIFF", "width: 10", "height: 3", "photometric: min-is-black",
            "bits per sample: 1", "samples per pixel: 1", "compression: CCITT G4",
            "resolution: 300 x 300 per inch", "orientation: 1 (kept, not applied)", "pages: 1",
            "code: 1 (packed bits, nearest neighbour)"])

    def test_refuses_other_kinds(self):
        base = [tiff_entry(256, 4, 4), tiff_entry(257, 4, 2), tiff_entry(259, 3, 1),
                tiff_entry(278, 4, 2)]
        def kind(bits, samples, photometric, *extra, data=None):
            entries = base + [tiff_entry(258, 3, [bits] * samples), tiff_entry(277, 3, samples),
                              tiff_entry(262, 3, photometric)] + list(extra)
            return make_tiff(4, 2, entries, data or bytes(4 * 2 * samples * bits // 8))
        tiled = make_tiff(16, 16, [tiff_entry(256, 4, 16), tiff_entry(257, 4, 16),
                                   tiff_entry(258, 3, 8), tiff_entry(259, 3, 1),
                                   tiff_entry(262, 3, 1), tiff_entry(277, 3, 1),
                                   tiff_entry(322, 3, 16), tiff_entry(323, 3, 16),
                                   tiff_entry(324, 4, 8), tiff_entry(325, 4, 256)], bytes(256))
        cases = [
            ("16-bit grey", kind(16, 1, 1), "16-bit min-is-black TIFF files are not supported"),
            ("float", kind(32, 1, 1, tiff_entry(339, 3, 3)),
             "floating-point TIFF samples are not supported"),
            ("cmyk", kind(8, 4, 5), "CMYK TIFF files are not supported"),
            ("lab", kind(8, 3, 8), "CIE L*a*b* TIFF files are not supported"),
            ("premultiplied", kind(8, 4, 2, tiff_entry(338, 3, 1)),
             "premultiplied alpha are not supported"),
            ("grey and alpha", kind(8, 2, 1, tiff_entry(338, 3, 2)),
             "min-is-black TIFF files with 2 samples per pixel"),
            ("16-bit RGB", kind(16, 3, 2), "16-bit RGB TIFF files are not supported"),
            ("planes", kind(8, 3, 2, tiff_entry(284, 3, 2)),
             "separate sample planes are not supported"),
            ("tiled", tiled, "tiled TIFF files are not supported"),
        ]
        for name, blob, message in cases:
            with self.subTest(kind=name):
                self.put("in.tif", blob)
                self.refuse("in.tif", message)
        smooth_picture("RGB", 16, 16).save(self.path("j.tif"), compression="jpeg")
        self.refuse("j.tif", "JPEG compression in a TIFF file is not supported")
        smooth_picture("CMYK", 4, 4).save(self.path("k.tif"))
        self.refuse("k.tif", "CMYK TIFF files are not supported", "--info", "k.tif")

    def test_refuses_damage(self):
        rng = random.Random(97)
        self.put("in.tif", b"II*\0\xff\xff\xff\x7f")
        self.refuse("in.tif", "bad TIFF data: ")
        for mode, compression in (("1", "group4"), ("1", "group3"), ("RGB", "tiff_lzw"),
                                  ("RGBA", "tiff_adobe_deflate"), ("L", "packbits")):
            random_picture(rng, mode, 24, 16).save(self.path("ok.tif"), compression=compression)
            with self.subTest(mode=mode, compression=compression):
                # A run under Wine takes long: a few variants of each file there.
                self.check_damage(self.read("ok.tif"), "in.tif", 2 if WINDOWS else 20, rng,
                                  False)

    def test_tiff_through_standard_streams(self):
        random_picture(random.Random(98), "1", 30, 20).save(self.path("in.tif"),
                                                           compression="group4")
        written, _, out = self.scale_tiff(4, "-q", "-S", "0.5", "-", "--format", "tiff", "-",
                                          stdin=self.read("in.tif"))
        self.put("out.tif", out)
        with Image.open(self.path("out.tif")) as im:
            self.assertEqual(im.size, (15, 10))
            self.assertCompression(im, written)

    def test_without_support(self):
        self.check_absent(bilevel_tiff(2, 2, [[0, 1], [1, 0]], 0), "tif")


def imagemagick():
    """The ImageMagick command that converts pictures, or None."""
    for name in ("magick", "convert-im6.q16", "convert"):
        found = shutil.which(name)
        if found:
            return found
    return None


def varied_lines(rng, count, line_bytes):
    """count scanlines of line_bytes bytes that deflate finds matches in, near and up to 40
    rows back (so across the bands of a writer that splits the rows): random rows, copies of
    an earlier row with a few bytes changed, and ramps."""
    lines = []
    for y in range(count):
        pick = rng.randrange(4)
        if pick == 0 or not lines:
            lines.append(rng.randbytes(line_bytes))
        elif pick == 1:
            start = rng.randrange(256)
            lines.append(bytes((start + i // 3) & 0xFF for i in range(line_bytes)))
        else:
            line = bytearray(lines[-rng.randint(1, min(40, len(lines)))])
            for _ in range(rng.randint(0, 4)):
                line[rng.randrange(line_bytes)] = rng.randrange(256)
            lines.append(bytes(line))
    return lines


class PngWriting(ToolCase):
    """The PNG writer's pixels (rows filtered and compressed in bands on several threads) for
    every kind of output, at sizes from one pixel to several bands, at several compression
    levels and thread counts: the same bytes at every thread count, and the same pixels as the
    input for libpng (the tool's own reader), Pillow and ImageMagick; pngcheck finds no fault."""

    BAND = 1 << 20  # the writer's band of filtered bytes

    # name, PNG colour type, bit depth, palette colours, tRNS, size of several bands
    PNG_CASES = [
        ("palette1", pngref.PALETTE, 1, 2, None, (8200, 1100)),
        ("palette8-alpha", pngref.PALETTE, 8, 200, bytes(range(0, 250, 5)), (1500, 800)),
        ("grey2", pngref.GREY, 2, None, None, (4100, 1100)),
        ("grey8", pngref.GREY, 8, None, None, (1500, 800)),
        ("grey-alpha", pngref.GREY_ALPHA, 8, None, None, (900, 700)),
        ("rgb", pngref.RGB, 8, None, None, (613, 700)),
        ("rgb-wide-rows", pngref.RGB, 8, None, None, (11000, 40)),  # a row beyond 32 KiB
        ("rgba", pngref.RGBA, 8, None, None, (500, 600)),
    ]
    # name, bits, masks, size of several bands: BMP inputs, written as RGB or RGBA
    BMP_CASES = [
        ("bmp24-bottom-up", 24, None, (613, 700)),
        ("bmp565", 16, ref.MASKS_565, (700, 560)),
        ("bmp32-alpha", 32, (0xFF0000, 0xFF00, 0xFF, 0xFF000000), (500, 600)),
    ]
    SMALL_SIZES = [(1, 1), (37, 1), (1, 300)]

    def setUp(self):
        if not PNG_BUILT:
            raise unittest.SkipTest("PNG support not built")
        super().setUp()
        self.magick = imagemagick()
        if self.magick is None:
            self.fail("ImageMagick is needed (Debian: imagemagick)")
        if shutil.which("pngcheck") is None:
            self.fail("pngcheck is needed (Debian: pngcheck)")

    def png_source(self, rng, case, width, height):
        """A PNG of the case's kind, its rows made by varied_lines."""
        name, colour_type, depth, colours, trns, _ = case
        line_bytes = (width * depth * pngref.CHANNELS[colour_type] + 7) // 8
        lines = varied_lines(rng, height, line_bytes)
        palette = None
        if colour_type == pngref.PALETTE:
            palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                       for _ in range(colours)]
            if depth == 8:  # indices within the palette
                lines = [bytes(b % colours for b in line) for line in lines]
        ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
        blob = pngref.SIGNATURE + pngref.chunk(b"IHDR", ihdr)
        if palette is not None:
            blob += pngref.chunk(b"PLTE", b"".join(bytes(p) for p in palette))
        if trns is not None:
            blob += pngref.chunk(b"tRNS", trns)
        raw = b"".join(b"\0" + line for line in lines)
        return blob + pngref.chunk(b"IDAT", zlib.compress(raw)) + pngref.chunk(b"IEND", b"")

    def bmp_source(self, rng, case, width, height):
        """A BMP of the case's kind, and its pixels as Pillow's RGB or RGBA bytes."""
        _, bits, masks, _ = case
        stride = (width * bits + 31) // 32 * 4
        rows = varied_lines(rng, height, stride)  # file order, bottom row first
        blob = make_bmp(width, height, bits, rows, compression=BI_RGB if masks is None or
                        bits == 24 else BI_BITFIELDS, masks=masks, pad_rows=False,
                        header=108 if bits == 32 else 40)
        pixels = bytearray()
        for row in reversed(rows):
            for x in range(width):
                if bits == 24:
                    b, g, r = row[3 * x:3 * x + 3]
                    pixels += bytes((r, g, b))
                elif bits == 16:
                    v = row[2 * x] | row[2 * x + 1] << 8
                    r, g, b = v >> 11 & 31, v >> 5 & 63, v & 31
                    pixels += bytes(((r * 255 + 15) // 31, (g * 255 + 31) // 63,
                                     (b * 255 + 15) // 31))
                else:
                    b, g, r, a = row[4 * x:4 * x + 4]
                    pixels += bytes((r, g, b, a))
        return blob, ("RGBA" if bits == 32 else "RGB"), bytes(pixels)

    def decoded_by_imagemagick(self, name):
        result = subprocess.run([self.magick, name, "-depth", "8", "rgba:-"], cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def decoded_by_libpng(self, name, width, height):
        """The BMP the tool writes of a PNG at its own size: the pixels libpng gave it."""
        self.scale("-q", "-s", "%dx%d" % (width, height), "-f", name, "libpng.bmp")
        return self.read("libpng.bmp")

    def write_at(self, source, width, height, levels, threads):
        """Writes source as out.png at each level and thread count, checks that the thread
        counts agree and pngcheck takes the file; yields (level, file bytes) per level."""
        for level in levels:
            outputs = []
            for count in threads:
                args = ["-q", "-j", str(count), "-s", "%dx%d" % (width, height), "-f",
                        source, "out.png"]
                if level is not None:
                    args[:0] = ["--compression", str(level)]
                self.scale(*args)
                outputs.append(self.read("out.png"))
            for count, output in zip(threads[1:], outputs[1:]):
                self.assertEqual(output, outputs[0], "%d threads against %d, level %s" %
                                 (count, threads[0], level))
            check = subprocess.run(["pngcheck", "out.png"], cwd=self.folder,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(check.returncode, 0, check.stdout)
            yield level, outputs[0]

    def sizes_and_plans(self, large, filtered_line):
        """(width, height, levels, threads): the small sizes (one band) at levels of each of
        zlib's ways (stored, fast, lazy matching; 9 the most), the large one, which must span
        several bands, at several thread counts, 3 sharing its bands unevenly."""
        self.assertGreater(large[1] * filtered_line(large[0]), self.BAND, "spans two bands")
        plans = [(w, h, (0, 1, None, 9), (1, 8)) for w, h in self.SMALL_SIZES]
        return plans + [(large[0], large[1], (0, 1, None), (1, 3, 8))]

    def test_png_inputs_keep_their_pixels(self):
        rng = random.Random(91)
        for case in self.PNG_CASES:
            name, colour_type, depth = case[:3]
            channels = pngref.CHANNELS[colour_type]
            plans = self.sizes_and_plans(case[5], lambda w: (w * depth * channels + 7) // 8 + 1)
            for width, height, levels, threads in plans:
                self.put("in.png", self.png_source(rng, case, width, height))
                with Image.open(self.path("in.png")) as im:
                    want = (im.mode, im.tobytes(), im.getpalette(), im.info.get("transparency"))
                want_magick = self.decoded_by_imagemagick("in.png")
                want_libpng = self.decoded_by_libpng("in.png", width, height)
                for level, out in self.write_at("in.png", width, height, levels, threads):
                    with self.subTest(kind=name, size=(width, height), level=level):
                        self.assertEqual(pngref.header(out), (width, height, depth,
                                                              colour_type, 0))
                        with Image.open(self.path("out.png")) as im:
                            got = (im.mode, im.tobytes(), im.getpalette(),
                                   im.info.get("transparency"))
                        self.assertTrue(got == want, "Pillow decodes other pixels")
                        self.assertTrue(self.decoded_by_imagemagick("out.png") == want_magick,
                                        "ImageMagick decodes other pixels")
                        self.assertTrue(self.decoded_by_libpng("out.png", width, height) ==
                                        want_libpng, "libpng decodes other pixels")

    def test_bmp_inputs_keep_their_pixels(self):
        rng = random.Random(92)
        for case in self.BMP_CASES:
            name, bits = case[:2]
            channels = 4 if bits == 32 else 3
            plans = self.sizes_and_plans(case[3], lambda w: w * channels + 1)
            for width, height, levels, threads in plans:
                blob, mode, pixels = self.bmp_source(rng, case, width, height)
                self.put("in.bmp", blob)
                for level, out in self.write_at("in.bmp", width, height, levels, threads):
                    with self.subTest(kind=name, size=(width, height), level=level):
                        self.assertEqual(pngref.header(out)[3],
                                         pngref.RGBA if bits == 32 else pngref.RGB)
                        with Image.open(self.path("out.png")) as im:
                            self.assertEqual(im.mode, mode)
                            self.assertTrue(im.tobytes() == pixels, "Pillow decodes other pixels")
                        magick = self.decoded_by_imagemagick("out.png")
                        if mode == "RGB":
                            magick = b"".join(magick[i:i + 3] for i in range(0, len(magick), 4))
                        self.assertTrue(magick == pixels, "ImageMagick decodes other pixels")
                        self.decoded_by_libpng("out.png", width, height)
                        with Image.open(self.path("libpng.bmp")) as im:
                            self.assertTrue(im.convert(mode).tobytes() == pixels,
                                            "libpng decodes other pixels")

    def test_default_compression_follows_the_content(self):
        """Without --compression, rows that look drawn and unfiltered rows take level 6's very
        bytes, photo-like grey with alpha level 4's, and other photo-like rows a method whose
        file is smaller than level 6's."""
        if WINDOWS:
            self.skipTest("the Windows tool's PNG rows are filtered and deflated by the "
                          "imaging component")
        rng = random.Random(93)
        # name, PNG colour type, bit depth, rows, size of several bands, the level whose very
        # bytes the default gives (None: a file smaller than level 6's)
        cases = [
            ("rgb-photo", pngref.RGB, 8, photo_lines, (700, 600), None),
            ("grey-photo", pngref.GREY, 8, photo_lines, (1800, 700), None),
            ("rgba-photo", pngref.RGBA, 8, photo_lines, (600, 500), None),
            ("grey-alpha-photo", pngref.GREY_ALPHA, 8, photo_lines, (1000, 600), 4),
            ("rgb-drawing", pngref.RGB, 8, drawn_lines, (700, 600), 6),
            ("grey-alpha-drawing", pngref.GREY_ALPHA, 8, drawn_lines, (1000, 600), 6),
            ("palette8", pngref.PALETTE, 8, photo_lines, (1800, 700), 6),
            ("grey4", pngref.GREY, 4, photo_lines, (3000, 800), 6),
        ]
        for name, colour_type, depth, make_lines, (width, height), same_as in cases:
            with self.subTest(kind=name):
                line_bytes = (width * depth * pngref.CHANNELS[colour_type] + 7) // 8
                self.assertGreater(height * (line_bytes + 1), self.BAND, "spans two bands")
                lines = make_lines(rng, height, line_bytes)
                palette = None
                if colour_type == pngref.PALETTE:
                    palette = [(i, 255 - i, i // 2) for i in range(256)]
                self.put("in.png", png_file(width, height, colour_type, depth, lines, palette))
                with Image.open(self.path("in.png")) as im:
                    want = im.tobytes()
                levels = (None, 6) if same_as in (None, 6) else (None, same_as, 6)
                files = dict(self.write_at("in.png", width, height, levels, (1, 8)))
                for level in levels:
                    self.put("out.png", files[level])
                    with Image.open(self.path("out.png")) as im:
                        self.assertTrue(im.tobytes() == want, "Pillow decodes other pixels")
                if same_as is None:
                    self.assertLess(len(files[None]), len(files[6]))
                else:  # the zlib streams after their two bytes of header, which name the level
                    streams = [b"".join(pngref.chunks(files[level])["IDAT"])[2:]
                               for level in (None, same_as)]
                    self.assertTrue(streams[0] == streams[1],
                                    "other bytes than level %d's" % same_as)

    def test_rows_take_the_filter_of_least_sum(self):
        """Each filtered row carries the filter whose bytes, taken as signed, have the least
        sum of magnitudes (ties to the lower filter), at row lengths around the writer's
        16-byte steps, for each pixel size."""
        if WINDOWS:
            self.skipTest("the Windows tool's PNG rows are filtered and deflated by the "
                          "imaging component")
        rng = random.Random(94)
        # colour type, widths (line bytes 15 to 17, 31 to 33 and long ones)
        cases = [
            (pngref.GREY, (1, 15, 16, 17, 33, 1000)),
            (pngref.GREY_ALPHA, (8, 9, 16, 17, 501)),
            (pngref.RGB, (5, 6, 11, 613)),
            (pngref.RGBA, (4, 5, 8, 9, 300)),
        ]
        for colour_type, widths in cases:
            channels = pngref.CHANNELS[colour_type]
            for width in widths:
                with self.subTest(colour_type=colour_type, width=width):
                    height = 24
                    lines = photo_lines(rng, height // 2, width * channels)
                    lines += varied_lines(rng, height // 2, width * channels)
                    self.put("in.png", png_file(width, height, colour_type, 8, lines))
                    self.scale("-q", "-f", "-s", "%dx%d" % (width, height), "in.png", "out.png")
                    stream = zlib.decompress(b"".join(pngref.chunks(self.read("out.png"))["IDAT"]))
                    self.assertEqual(least_sum_filters(lines, channels),
                                     list(stream[::width * channels + 1]))


def photo_lines(rng, count, line_bytes):
    """count scanlines of a photo-like picture: smooth ramps across and down, with a little
    noise on every byte."""
    lines = []
    for y in range(count):
        noise = rng.randbytes(line_bytes)
        lines.append(bytes((x // 5 + y // 3 + noise[x] % 7) & 0xFF for x in range(line_bytes)))
    return lines


def drawn_lines(rng, count, line_bytes):
    """count scanlines of a drawing: a light ground with flat panels and rows of dark
    glyph-like strokes repeating the same few shapes."""
    glyphs = [rng.randbytes(24) for _ in range(4)]
    panel = rng.randrange(256)
    lines = []
    for y in range(count):
        line = bytearray([240]) * line_bytes
        if y % 100 < 30:
            line[line_bytes // 3:line_bytes // 2] = bytes([panel]) * (line_bytes // 2 -
                                                                       line_bytes // 3)
        elif y % 16 < 10:
            for start in range(0, line_bytes - 24, 40):
                glyph = glyphs[(start // 40 + y // 16) % 4]
                for i in range(24):
                    if glyph[i] < 90 + 10 * (y % 16):
                        line[start + i] = 20
        lines.append(bytes(line))
    return lines


def png_file(width, height, colour_type, depth, lines, palette=None):
    """A PNG of the given scanlines, each unfiltered."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    blob = pngref.SIGNATURE + pngref.chunk(b"IHDR", ihdr)
    if palette is not None:
        blob += pngref.chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    raw = b"".join(b"\0" + line for line in lines)
    return blob + pngref.chunk(b"IDAT", zlib.compress(raw)) + pngref.chunk(b"IEND", b"")


def least_sum_filters(lines, pixel_bytes):
    """The filter of least sum of magnitudes of each scanline of 8-bit samples, ties to the
    lower filter."""
    def magnitude(v):
        v &= 0xFF
        return v if v < 128 else 256 - v

    def paeth(a, b, c):
        pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
        return a if pa <= pb and pa <= pc else b if pb <= pc else c

    chosen = []
    up = bytes(len(lines[0]))
    for line in lines:
        sums = [0] * 5
        for i, x in enumerate(line):
            a = line[i - pixel_bytes] if i >= pixel_bytes else 0
            b = up[i]
            c = up[i - pixel_bytes] if i >= pixel_bytes else 0
            sums[0] += magnitude(x)
            sums[1] += magnitude(x - a)
            sums[2] += magnitude(x - b)
            sums[3] += magnitude(x - (a + b) // 2)
            sums[4] += magnitude(x - paeth(a, b, c))
        chosen.append(sums.index(min(sums)))
        up = line
    return chosen


def png_colour(kind, raw, palette):
    """(r, g, b, a) a PNG reader should show for a raw BMP pixel, channels widened to 8 bits."""
    if kind.indexed:
        return tuple(palette[raw]) + (255,)
    if kind.bits == 16:
        wide = kind.is_565
        fields = (raw >> (11 if wide else 10) & 31, raw >> 5 & (63 if wide else 31), raw & 31)
        tops = (31, 63 if wide else 31, 31)
        return tuple((v * 255 + t // 2) // t for v, t in zip(fields, tops)) + (255,)
    if kind.compression == BI_RGB:
        return (raw >> 16 & 255, raw >> 8 & 255, raw & 255, 255)
    out = []
    for m in kind.masks:
        if m == 0:
            out.append(255)
            continue
        top = m >> ref.shift_of(m)
        value = (raw & m) >> ref.shift_of(m)
        out.append((value * 255 + top // 2) // top)
    return tuple(out)


# ---- Inputs that must be refused -----------------------------------------------------------------


def with_field(blob, offset, fmt, value):
    """blob with one header field overwritten."""
    blob = bytearray(blob)
    struct.pack_into(fmt, blob, offset, value)
    return bytes(blob)


class BadInput(ToolCase):
    """Damaged and unsupported files: one line naming the file and the fault, exit 1, no output
    and no read outside the file or the palette."""

    def test_refuses_damaged_headers(self):
        good8 = make_bmp(5, 3, 8, [[0, 1, 2, 3, 4]] * 3, palette=random_palette(random.Random(1),
                                                                               5))
        good24 = make_bmp(5, 3, 24, [[1] * 5] * 3)
        cases = [
            ("not a BMP, PNG, JPEG or TIFF file", b"PK\x03\x04" + good24[4:]),
            ("not a BMP, PNG, JPEG or TIFF file", b""),
            ("not a BMP, PNG, JPEG or TIFF file", b"B"),
            ("not a BMP, PNG, JPEG or TIFF file", pngref.SIGNATURE[:7]),
            ("not a BMP, PNG, JPEG or TIFF file", b"\xff\xd8"),
            ("not a BMP, PNG, JPEG or TIFF file", b"II*"),
            ("truncated header", good24[:17]),
            ("truncated header", good24[:40]),
            ("unsupported header size 66", with_field(good24, 14, "<I", 66)),
            ("unsupported header size 0", with_field(good24, 14, "<I", 0)),
            ("invalid width 0", with_field(good24, 18, "<i", 0)),
            ("invalid width -5", with_field(good24, 18, "<i", -5)),
            ("invalid height 0", with_field(good24, 22, "<i", 0)),
            ("image too large: 5 x 2147483648", with_field(good24, 22, "<i", -2**31)),
            ("invalid plane count 2", with_field(good24, 26, "<H", 2)),
            ("unsupported bit depth 2", with_field(good8, 28, "<H", 2)),
            ("unsupported bit depth 0", with_field(good8, 28, "<H", 0)),
            ("unsupported compression RLE8", with_field(good8, 30, "<I", 1)),
            ("unsupported compression RLE4", with_field(good8, 30, "<I", 2)),
            ("unsupported compression JPEG", with_field(good24, 30, "<I", 4)),
            ("unsupported compression PNG", with_field(good24, 30, "<I", 5)),
            ("unsupported compression 99", with_field(good24, 30, "<I", 99)),
            ("invalid compression BI_BITFIELDS at 24", with_field(good24, 30, "<I", 3)),
            ("image too large: 70000 x 70000",
             make_bmp(70000, 70000, 24, [], pad_rows=False)),
            ("image too large: 65537 x 1", make_bmp(65537, 1, 1, [], palette=GREY_16[:2],
                                                    pad_rows=False)),
            ("implausible resolution: -1 x 2835", with_field(good24, 38, "<i", -1)),
            ("palette of 300 colours is too large for a 8-bit image",
             with_field(good8, 46, "<I", 300)),
            ("palette of 257 colours is too large", with_field(good24, 46, "<I", 257)),
            ("truncated palette", good8[:54 + 12]),
            ("palette of 5 colours runs into the pixel data", with_field(good8, 10, "<I", 60)),
            ("pixel data offset 20 lies inside the headers", with_field(good24, 10, "<I", 20)),
            ("truncated pixel data", good24[:-1]),
            ("truncated pixel data", with_field(good24, 10, "<I", 0xFFFFFFF0)),
            ("file size field says", with_field(good24, 2, "<I", len(good24) + 1)),
            ("image size field says", with_field(good24, 34, "<I", 3 * 16 + 1)),
        ]
        for expected, blob in cases:
            with self.subTest(expected=expected):
                self.refuse(self.put("bad.bmp", blob), expected)

    def test_refuses_bad_masks(self):
        cases = [
            (16, (0xF00, 0xF0, 0xF, 0), "unsupported 16-bit masks"),
            (16, (0x7C00, 0x03E0, 0x001F, 0x8000), "unsupported 16-bit masks"),
            (16, (0xFF00, 0xFF, 0, 0), "invalid bit masks"),
            (16, (0x7C00, 0x07E0, 0x001F, 0), "invalid bit masks"),  # overlap
            (16, (0x1F0000, 0x03E0, 0x001F, 0), "invalid bit masks"),  # past 16 bits
            (32, (0xFF0000, 0xF0F0, 0xFF, 0), "invalid bit masks"),  # not contiguous
            (32, (0x3FF00000, 0xFFC00, 0x3FF, 0), "wider than 8 bits"),
        ]
        for bits, masks, expected in cases:
            for header in (40, 124) if masks[3] == 0 else (124,):  # alpha needs a long header
                with self.subTest(masks=masks, header=header):
                    blob = make_bmp(2, 2, bits, [[0, 0], [0, 0]], header=header,
                                    compression=BI_BITFIELDS, masks=masks)
                    self.refuse(self.put("bad.bmp", blob), expected)
        truncated = make_bmp(2, 2, 16, [], compression=BI_BITFIELDS, masks=ref.MASKS_565,
                             pad_rows=False)[:54 + 6]
        self.refuse(self.put("bad.bmp", truncated), "truncated header")

    def test_refuses_indices_outside_the_palette(self):
        cases = [
            (1, [[0, 1, 0]], 1, "pixel index 1 lies outside the palette of 1 colours"),
            (4, [[0, 2, 7]], 7, "pixel index 7 lies outside the palette of 7 colours"),
            (8, [[0, 199, 3]], 200, None),
            (8, [[0, 250, 3]], 200, "pixel index 250 lies outside the palette of 200 colours"),
        ]
        for bits, rows, colours, expected in cases:
            with self.subTest(bits=bits, rows=rows):
                palette = random_palette(random.Random(bits), colours)
                name = self.put("in.bmp", make_bmp(3, 1, bits, rows, palette=palette))
                if expected is None:
                    self.scale("--size", "5x4", "--force", name, "out.bmp")
                else:
                    self.refuse(name, expected)
        # Padding bits and nibbles after the last pixel are no pixels.
        padded = bytearray(make_bmp(3, 1, 4, [[0, 1, 0]], palette=GREY_16[:2]))
        padded[-3] |= 0x0F
        padded[-2] = 0xFF
        self.scale("--size", "5x4", "--force", self.put("in.bmp", bytes(padded)), "out.bmp")

    def test_refuses_outputs_beyond_the_caps(self):
        wide = make_bmp(40000, 1, 1, [[0] * 40000], palette=GREY_16[:2])
        self.put("wide.bmp", wide)
        rows = [[0] * 7] * 5
        self.put("in.bmp", make_bmp(7, 5, 24, rows))
        self.put("grey.bmp", make_bmp(2, 2, 4, [[0, 1], [1, 0]], palette=GREY_16))
        cap = "; an output is at most 2147483647 bytes (2 GiB), headers included"
        cases = [
            ("wide.bmp", ["--scale", "2"], "output too large: 80000 x 2 (each side at most "
                                           "65536)"),
            ("in.bmp", ["--width", "65536"], "output too large: 65536 x 46811 at 24 bits per "
                                             "pixel takes 9203417088 bytes of pixels" + cap),
            ("in.bmp", ["-s", "65536x65536"], "output too large: 65536 x 65536 at 24 bits per "
                                              "pixel takes 12884901888 bytes of pixels" + cap),
            # Rows of 32768 bytes: the pixels alone are 2 GiB, one byte past the cap.
            ("grey.bmp", ["-s", "65536x65536"], "at 4 bits per pixel takes 2147483648 bytes"),
            # 2147483640 bytes of pixels fit, but not with the headers.
            ("in.bmp", ["-s", "49880x14351"], "at 24 bits per pixel takes 2147483640 bytes of "
                                              "pixels" + cap),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                self.refuse(name, expected, *args, name, "out.bmp")

    def test_random_damage_is_refused_or_read_never_crashes(self):
        rng = random.Random(66)
        count = 80 if EMULATOR else 400
        seeds = []
        for entry in KINDS:
            for header, top_down in layouts_for(entry):
                seeds.append(make_fixture(rng, entry, 5, 3, header, top_down)[1])
        for i in range(count):
            blob = bytearray(rng.choice(seeds))
            for _ in range(rng.randrange(1, 4)):
                action = rng.randrange(4)
                if action == 0:
                    del blob[rng.randrange(len(blob)):]
                elif action == 1 and blob:
                    blob[rng.randrange(min(len(blob), 160))] = rng.randrange(256)
                elif action == 2 and len(blob) >= 58:
                    at = rng.randrange(2, 58) & ~1
                    value = rng.choice([0, 1, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                        rng.getrandbits(32)])
                    blob[at:at + 4] = value.to_bytes(4, "little")
                else:
                    blob += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 9)))
            with self.subTest(case=i):
                self.put("fuzz.bmp", bytes(blob))
                code, _, err = self.run_tool("--size", "5x4", "--force", "fuzz.bmp", "out.bmp")
                self.assertIn(code, (0, 1), err)
                if code == 1:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith("z32resize: fuzz.bmp: "), err)
                else:
                    out = Bmp(self.read("out.bmp"))
                    self.assertEqual((out.width, out.height), (5, 4))
                self.assertEqual(self.stray_files(), [])


# ---- Threads -------------------------------------------------------------------------------------


def noise_bmp(path, mode, size, seed):
    """A BMP of seeded noise, written by Pillow: large enough for the library to share its rows
    out to threads."""
    rng = random.Random(seed)
    bands = {"RGB": 3, "L": 1, "1": 1}[mode]
    width, height = size
    stride = (width + 7) // 8 if mode == "1" else width * bands
    data = bytes(rng.getrandbits(8) for _ in range(min(stride * height, 4096))) * (
        stride * height // 4096 + 1)
    Image.frombytes(mode, size, data[:stride * height]).save(path, "BMP")


class Threads(ToolCase):
    """-j and Z32MISC_THREADS: the threads the library is loaded with, and the same bytes at
    every count."""

    def setUp(self):
        super().setUp()
        noise_bmp(self.path("rgb.bmp"), "RGB", (800, 600), 1)
        noise_bmp(self.path("mono.bmp"), "1", (1200, 1000), 2)

    def run_env(self, env_changes, *args):
        env = tool_environment()
        env.pop("Z32MISC_THREADS", None)
        env.update(env_changes)
        return subprocess.run(EMULATOR + [TOOL] + list(args), cwd=self.folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=300)

    def test_same_bytes_at_every_thread_count(self):
        cases = [("rgb.bmp", ["-S", "2"]), ("rgb.bmp", ["-m", "nearest", "-S", "2.5"]),
                 ("rgb.bmp", ["-S", "0.7"]), ("mono.bmp", ["-S", "1.5"])]
        for name, args in cases:
            reference = None
            for threads in ("1", "2", "3", "5", "8", "16", "64"):
                with self.subTest(name=name, args=args, threads=threads):
                    self.scale("-q", "-f", "-j", threads, *args, name, "out.bmp")
                    blob = self.read("out.bmp")
                    if reference is None:
                        reference = blob
                    self.assertEqual(blob, reference)
        # The environment's count gives the same bytes too.
        result = self.run_env({"Z32MISC_THREADS": "7"}, "-q", "-f", "-S", "0.7", "rgb.bmp",
                              "out.bmp")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.scale("-q", "-f", "-j", "1", "-S", "0.7", "rgb.bmp", "ref.bmp")
        self.assertEqual(self.read("out.bmp"), self.read("ref.bmp"))

    def test_thread_count_reaches_the_library(self):
        """The tool's threads, counted while it waits to write its output into a FIFO: the
        scaling is done then, and the library's workers wait in the process."""
        if WINDOWS or not os.path.isdir("/proc/self/task"):
            self.skipTest("threads are counted through /proc, on Linux")
        # A 1600 x 1200 output of 3-byte pixels is work for up to 10 threads of the library.
        two = sorted(os.sched_getaffinity(0))[:2]
        # ThreadSanitizer's runtime starts a thread of its own beside a program's second one.
        with open(TOOL, "rb") as f:
            sanitizer_thread = 1 if b"__tsan_init" in f.read() else 0
        cases = [
            ({}, ["-j", "1"], None, 1),
            ({}, ["-j", "4"], None, 4),
            ({"Z32MISC_THREADS": "3"}, [], None, 3),
            ({"Z32MISC_THREADS": "5"}, ["-j", "2"], None, 2),  # -j wins
            ({"Z32MISC_THREADS": "many"}, [], None, 1),  # read as the library reads it
            ({"Z32MISC_THREADS": "AUTO"}, [], set(two), len(two)),
            ({}, [], set(two), len(two)),  # the processors the process may use
        ]
        emulator_threads = None
        for env, args, affinity, expected in cases:
            with self.subTest(env=env, args=args, affinity=affinity):
                fifo = self.path("fifo.bmp")
                os.mkfifo(fifo)
                full = tool_environment()
                full.pop("Z32MISC_THREADS", None)
                full.update(env)
                proc = subprocess.Popen(
                    EMULATOR + [TOOL, "-q", "-S", "2"] + args + ["rgb.bmp", "fifo.bmp"],
                    cwd=self.folder, env=full, stdin=subprocess.DEVNULL,
                    stderr=subprocess.PIPE,
                    preexec_fn=(lambda: os.sched_setaffinity(0, affinity)) if affinity else None)
                def release_reader(pid=proc.pid, fifo=fifo):
                    # Should the tool end without opening the FIFO, its writing end is opened
                    # here, so that the open below returns and the case fails instead of hanging.
                    try:
                        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
                        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                    except OSError:
                        pass  # reaped already, or no reader left: the output was read
                watchdog = threading.Thread(target=release_reader, daemon=True)
                watchdog.start()
                try:
                    reader = os.open(fifo, os.O_RDONLY)  # returns once the tool opens it
                    counted = len(os.listdir("/proc/%d/task" % proc.pid))
                    while os.read(reader, 1 << 20):
                        pass
                    os.close(reader)
                finally:
                    _, err = proc.communicate(timeout=300)
                    watchdog.join()
                    os.remove(fifo)
                self.assertEqual(proc.returncode, 0, err)
                if EMULATOR and emulator_threads is None:
                    # An emulator (qemu-user) runs threads of its own beside the program's;
                    # the first case, one thread, tells how many.
                    emulator_threads = counted - expected
                    self.assertIn(emulator_threads, (0, 1, 2))
                self.assertEqual(counted, expected + (emulator_threads or 0) +
                                 (sanitizer_thread if expected > 1 else 0))

    def test_thread_counts_refused(self):
        for value in ("0", "65", "-1", "x", "", "1.5", "0x4"):
            with self.subTest(value=value):
                code, _, err = self.run_tool("-j", value, "-S", "2", "rgb.bmp", "out.bmp")
                self.assertEqual(code, 2, err)
                self.assertIn("invalid thread count", err)
                self.assertFalse(os.path.exists(self.path("out.bmp")))


# ---- Runs into a folder --------------------------------------------------------------------------


BATCH_SUMMARY = re.compile(r"^z32resize: (\d+) of (\d+) files scaled into (.+), (\d+) failed, "
                           r"([\d.]+ [kMG]?px) in (\d+\.\d\d) s \(([\d.]+ [kMG]?px)/s\), "
                           r"(\d+) threads?$")


class Folders(ToolCase):
    """-o FOLDER: several inputs, outputs named after them, bad files skipped, nothing replaced
    without --force, a progress bar only on a terminal, one summary line."""

    def setUp(self):
        super().setUp()
        rng = random.Random(19)
        self.inputs = {
            "rgb.bmp": make_bmp(9, 7, 24, [[rng.getrandbits(24) for _ in range(9)]
                                           for _ in range(7)]),
            "grey.bmp": make_bmp(6, 5, 4, [[rng.randrange(16) for _ in range(6)]
                                           for _ in range(5)], palette=GREY_16),
            "mono.bmp": make_bmp(13, 4, 1, [[rng.randrange(2) for _ in range(13)]
                                            for _ in range(4)], palette=[(0, 0, 0),
                                                                         (255, 255, 255)]),
            "top.bmp": make_bmp(5, 3, 32, [[rng.getrandbits(24) for _ in range(5)]
                                           for _ in range(3)], top_down=True),
        }
        for name, blob in self.inputs.items():
            self.put(name, blob)
        if PNG_BUILT:
            Image.frombytes("RGBA", (4, 6), bytes(rng.getrandbits(8) for _ in range(96))).save(
                self.path("alpha.png"))
            self.inputs["alpha.png"] = self.read("alpha.png")
        self.bad = {"garbage.bmp": b"GIF89a and more", "short.bmp": self.inputs["rgb.bmp"][:40]}
        for name, blob in self.bad.items():
            self.put(name, blob)

    def plain_run(self, name, output, *args):
        """The output of a plain run on one thread, for comparison."""
        self.scale("-q", "-f", "-j", "1", *args, name, output)
        blob = self.read(output)
        os.remove(self.path(output))
        return blob

    def summary(self, err):
        lines = err.splitlines()
        self.assertTrue(lines, err)
        match = BATCH_SUMMARY.match(lines[-1])
        self.assertIsNotNone(match, err)
        return match, lines[:-1]

    def test_good_files_written_bad_ones_skipped(self):
        names = sorted(self.inputs)
        expected = {n: self.plain_run(n, "plain-" + n, "-S", "1.7") for n in names}
        order = names[:2] + sorted(self.bad) + names[2:]
        for threads in ("1", "2", "4", "16"):
            with self.subTest(threads=threads):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                code, out, err = self.run_tool("-j", threads, "-S", "1.7", "-o", "out", *order)
                self.assertEqual((code, out), (1, ""), err)
                match, lines = self.summary(err)
                self.assertEqual(match.group(1, 2, 3, 4, 8),
                                 (str(len(names)), str(len(order)), "out", "2", threads))
                # One line per bad file, naming it; the good ones print nothing of their own.
                self.assertEqual(len(lines), 2, err)
                self.assertRegex(sorted(lines)[0], r"^z32resize: garbage\.bmp: not a BMP\b.*file$")
                self.assertEqual(sorted(lines)[1], "z32resize: short.bmp: truncated header")
                self.assertEqual(sorted(os.listdir(self.path("out"))), names)
                for name in names:
                    self.assertEqual(self.read("out/" + name), expected[name], name)
        # All good: exit status 0; -q prints nothing at all.
        shutil.rmtree(self.path("out"))
        code, _, err = self.run_tool("-S", "1.7", "-o", "out", *names)
        self.assertEqual(code, 0, err)
        match, lines = self.summary(err)
        self.assertEqual((match.group(1, 2, 4), lines), ((str(len(names)),) * 2 + ("0",), []))
        code, out, err = self.run_tool("-q", "-f", "-S", "1.7", "-o", "out", *names)
        self.assertEqual((code, out, err), (0, "", ""))
        code, out, err = self.run_tool("-q", "-S", "1.7", "-o", "out", "garbage.bmp", *names)
        self.assertEqual(code, 1)
        self.assertEqual(len(err.splitlines()), 1 + len(names), err)  # garbage and the existing
        self.assertEqual(self.stray_files(), [])
        self.assertEqual([n for n in os.listdir(self.path("out")) if n.startswith(".")], [])

    def test_output_names(self):
        os.mkdir(self.path("sub"))
        self.put("sub/other.dib", self.inputs["rgb.bmp"])
        self.put("noext", self.inputs["rgb.bmp"])
        self.put("scan.dat", self.inputs["rgb.bmp"])
        cases = [
            ([], ["rgb.bmp", "sub/other.dib", "noext", "scan.dat"],
             {"rgb.bmp": "bmp", "other.dib": "bmp", "noext": "bmp", "scan.dat": "bmp"}),
            (["--format", "bmp"], ["sub/other.dib", "noext", "scan.dat"],
             {"other.dib": "bmp", "noext.bmp": "bmp", "scan.bmp": "bmp"}),
            (["-o", "out/"], ["rgb.bmp"], {"rgb.bmp": "bmp"}),  # the folder as given, with "/"
        ]
        if PNG_BUILT:
            cases += [
                (["--format", "png"], ["rgb.bmp", "sub/other.dib", "noext", "alpha.png"],
                 {"rgb.png": "png", "other.png": "png", "noext.png": "png", "alpha.png": "png"}),
                (["--format=BMP"], ["alpha.png"], {"alpha.bmp": "bmp"}),
                ([], ["alpha.png"], {"alpha.png": "png"}),
            ]
        for args, inputs, outputs in cases:
            with self.subTest(args=args, inputs=inputs):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                folder = [] if "-o" in args else ["-o", "out"]
                code, _, err = self.run_tool("-S", "2", *folder, *args, *inputs)
                self.assertEqual(code, 0, err)
                self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(outputs))
                for name, kind in outputs.items():
                    with Image.open(self.path("out/" + name)) as im:
                        self.assertEqual(im.format, kind.upper(), name)
        # A folder that does not exist yet is made, its parents too; a file is no folder.
        self.scale("-q", "-S", "2", "-o", "new/deeper", "rgb.bmp")
        self.assertTrue(os.path.isfile(self.path("new/deeper/rgb.bmp")))
        self.refuse_line("rgb.bmp", "is not a folder", "-S", "2", "-o", "rgb.bmp", "grey.bmp")

    def test_two_inputs_for_one_name_are_refused(self):
        os.mkdir(self.path("sub"))
        self.put("sub/rgb.bmp", self.inputs["grey.bmp"])
        if not WINDOWS:
            self.put("RGB.bmp", self.inputs["grey.bmp"])
        cases = [
            (["rgb.bmp", "sub/rgb.bmp"], "rgb.bmp and sub/rgb.bmp would both be written to "
                                         "out/rgb.bmp"),
            (["grey.bmp", "rgb.bmp", "grey.bmp"], "grey.bmp and grey.bmp would both be"),
        ]
        if PNG_BUILT:
            self.put("rgb.png", self.inputs["alpha.png"])
            cases.append((["--format", "png", "rgb.bmp", "rgb.png"],
                          "rgb.bmp and rgb.png would both be written to out/rgb.png"))
        if WINDOWS:
            self.put("Mono.BMP", self.inputs["grey.bmp"])
            cases.append((["mono.bmp", "Mono.BMP"], "mono.bmp and Mono.BMP would both be"))
        for inputs, message in cases:
            with self.subTest(inputs=inputs):
                code, out, err = self.run_tool("-S", "2", "-o", "out", *inputs)
                self.assertEqual((code, out), (2, ""), err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.path("out")))
        if not WINDOWS:
            # Names differing in case are two files here.
            self.scale("-q", "-S", "2", "-o", "out", "rgb.bmp", "RGB.bmp")
            self.assertEqual(sorted(os.listdir(self.path("out"))), ["RGB.bmp", "rgb.bmp"])

    def test_nothing_replaced_without_force(self):
        os.mkdir(self.path("out"))
        self.put("out/rgb.bmp", b"keep me")
        code, _, err = self.run_tool("-S", "2", "-o", "out", "rgb.bmp", "grey.bmp")
        self.assertEqual(code, 1, err)
        match, lines = self.summary(err)
        self.assertEqual(match.group(1, 2, 4), ("1", "2", "1"))
        self.assertEqual(lines, ["z32resize: out/rgb.bmp: already exists (use --force to "
                                 "replace it)"])
        self.assertEqual(self.read("out/rgb.bmp"), b"keep me")
        self.assertEqual(self.read("out/grey.bmp"), self.plain_run("grey.bmp", "g.bmp", "-S", "2"))
        code, _, err = self.run_tool("-f", "-S", "2", "-o", "out", "rgb.bmp", "grey.bmp")
        self.assertEqual(code, 0, err)
        self.assertEqual(self.read("out/rgb.bmp"), self.plain_run("rgb.bmp", "r.bmp", "-S", "2"))
        # An input is never its own output, even with --force: the others are still written.
        self.put("out/copy.bmp", self.inputs["grey.bmp"])
        code, _, err = self.run_tool("-f", "-S", "2", "-o", ".", "rgb.bmp", "out/copy.bmp")
        self.assertEqual(code, 1, err)
        match, lines = self.summary(err)
        self.assertEqual(lines, ["z32resize: ./rgb.bmp: is the input file; the input is never "
                                 "replaced"])
        self.assertEqual(self.read("rgb.bmp"), self.inputs["rgb.bmp"])
        self.assertEqual(self.read("copy.bmp"), self.read("out/grey.bmp"))

    def test_usage_errors(self):
        cases = [
            (["-S", "2", "-o", "out"], "needs at least one input"),
            (["-o", "out", "rgb.bmp"], "give one of --size"),
            (["-S", "2", "-o", "out", "-"], "standard input"),
            (["-S", "2", "-o", "-", "rgb.bmp"], "needs a folder"),
            (["-S", "2", "-o"], "--output-dir needs a value"),
            (["--info", "-o", "out", "rgb.bmp"], "--info takes no other option"),
            (["--info", "-j", "2", "rgb.bmp"], "--info takes no other option"),
            (["-S", "2", "-o", "out", "--format", "gif", "rgb.bmp"], "unknown format gif"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = self.run_tool(*args)
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn(message, err.splitlines()[0])
                self.assertIn("usage: z32resize", err)
                self.assertFalse(os.path.exists(self.path("out")))

    def run_on_terminal(self, *args, columns=100):
        """Runs the tool with standard error on a pseudo-terminal of columns columns; returns
        the exit status and what the terminal received, line ends as the program wrote them."""
        import fcntl
        import pty
        import termios
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.ONLCR  # keep "\n" as written
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen(EMULATOR + [TOOL] + list(args), cwd=self.folder,
                                    env=tool_environment(), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=slave)
            os.close(slave)
            data = b""
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                data += chunk
            os.close(master)
            proc.wait(timeout=300)
        text = data.decode("utf-8", "replace")
        self.assertNoSanitizerReport(text, args)
        return proc.returncode, text

    def test_progress_bar_only_on_a_terminal(self):
        if WINDOWS:
            self.skipTest("a pseudo-terminal is no Windows console")
        names = sorted(self.inputs)
        code, text = self.run_on_terminal("-S", "3", "-o", "out", "garbage.bmp", *names)
        self.assertEqual(code, 1, text)
        # The bar is drawn in place with carriage returns; each line printed meanwhile starts
        # after the bar is wiped, and the summary comes last, with the bar gone.
        bars = [part for line in text.split("\n") for part in line.split("\r")
                if part.startswith("[")]
        self.assertTrue(bars, repr(text))
        for bar in bars:
            self.assertRegex(bar, r"^\[[#.]+\] \d+/%d files, [\d.]+ [kMG]?px" % (len(names) + 1))
            self.assertLessEqual(len(bar), 99)
        self.assertIn("0/%d files" % (len(names) + 1), text)
        self.assertRegex(text, r"--:-- left|\d+:\d\d left")
        lines = [line.split("\r")[-1] for line in text.split("\n")]
        self.assertEqual(lines[-1], "")
        self.assertIn("z32resize: garbage.bmp: not a BMP", "\n".join(lines))
        self.assertTrue(BATCH_SUMMARY.match(lines[-2]), repr(text))
        self.assertEqual(lines[-2].strip(), lines[-2])
        # -q: nothing at all on success, the failures alone otherwise.
        code, text = self.run_on_terminal("-q", "-f", "-S", "3", "-o", "out", *names)
        self.assertEqual((code, text), (0, ""))
        code, text = self.run_on_terminal("-q", "-f", "-S", "3", "-o", "out", "short.bmp")
        self.assertEqual((code, text), (1, "z32resize: short.bmp: truncated header\n"))
        # A plain run shows no bar on a terminal either.
        code, text = self.run_on_terminal("-f", "-S", "3", "rgb.bmp", "one.bmp")
        self.assertEqual(code, 0, text)
        self.assertTrue(SUMMARY.match(text.strip()), repr(text))
        self.assertNotIn("\r", text)

    def test_no_bar_when_not_a_terminal(self):
        code, _, err = self.run_tool("-S", "3", "-o", "out", *sorted(self.inputs))
        self.assertEqual(code, 0, err)
        self.assertNotIn("\r", err.replace("\r\n", "\n"))
        self.assertEqual(len(err.splitlines()), 1, err)


# ---- The third-party corpus ----------------------------------------------------------------------


def corpus_table(section):
    """(file, in scope) rows of the corpus README's table for g/ or b/."""
    with open(os.path.join(CORPUS, "README.md"), encoding="utf-8") as f:
        text = f.read()
    rows = []
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) > 8 and cells[0].startswith("`%s/" % section):
            rows.append((cells[0].strip("`"), cells[8].startswith("yes")))
    return rows


class CorpusCase(ToolCase):
    def setUp(self):
        if CORPUS is None:
            raise unittest.SkipTest("BMP corpus not found: set Z32_BMPSUITE or place it at "
                                    "../shared/bmpsuite beside the project")
        super().setUp()

    def copy_in(self, entry):
        name = os.path.basename(entry)
        shutil.copyfile(os.path.join(CORPUS, entry), self.path(name))
        return name


class CorpusGood(CorpusCase):
    """Every in-scope good file is read, scaled up and down by both methods and written, and
    opens in Pillow with the expected size, mode and pixels; round trips at scale 1 are exact;
    RLE files are refused as unsupported."""

    def test_good_files(self):
        table = corpus_table("g")
        self.assertGreater(len(table), 0)
        for entry, in_scope in table:
            name = self.copy_in(entry)
            blob = self.read(name)
            if not in_scope:
                with self.subTest(entry=entry):
                    self.refuse(name, "unsupported compression RLE")
                continue
            source = Bmp(blob)
            masks = source.masks if source.compression == BI_BITFIELDS else None
            grey = source.bits in (4, 8) and all(p[0] == p[1] == p[2] for p in source.palette)
            kind = Kind(source.bits, source.compression, masks, grey)
            mode = reader_mode_of(self.path(name))
            if mode is None:
                # Pillow does not read this layout at all; the raw comparison still holds.
                self.assertTrue(kind.unaligned, "Pillow refuses %s" % entry)
            for method in ("nearest", "bilinear"):
                for w, h in [(190, 97), (50, 31), (source.width, source.height)]:
                    with self.subTest(entry=entry, method=method, size=(w, h)):
                        self.scale("--method", method, "--size", "%dx%d" % (w, h), "--force",
                                   name, "out.bmp")
                        self.check_output(kind, source, "out.bmp", w, h, method, mode)

    def test_info_reads_every_good_file(self):
        for entry, in_scope in corpus_table("g"):
            name = self.copy_in(entry)
            with self.subTest(entry=entry):
                code, out, err = self.run_tool("--info", name)
                self.assertEqual(code, 0, err)
                # RLE files are described, and said not to be scalable.
                self.assertEqual("not scalable" in out, not in_scope, out)
                if not in_scope:
                    self.assertRegex(out, r"\ncompression: RLE[48], not scalable\n")
                    self.assertIn("\ncode: none\n", out)


class CorpusBad(CorpusCase):
    """Every bad file is refused with one line naming it, exit 1 and no output."""

    EXPECTED = {
        "badbitcount.bmp": "unsupported bit depth 30000",
        "badheadersize.bmp": "unsupported header size 66",
        "badpalettesize.bmp": "palette of 305402420 colours",
        "badplanes.bmp": "invalid plane count 30000",
        "badrle.bmp": "unsupported compression RLE8",
        "badrle4.bmp": "unsupported compression RLE4",
        "badwidth.bmp": "invalid width -127",
        "pal8badindex.bmp": "lies outside the palette of 101 colours",
        "reallybig.bmp": "image too large: 3000000 x 2000000",
        "shortfile.bmp": "truncated pixel data",
        "badbitssize.bmp": "image size field",
        "badfilesize.bmp": "file size field",
        "baddens1.bmp": "implausible resolution",
    }

    # --info checks the runs of RLE files instead of refusing their compression.
    INFO_EXPECTED = {
        "badrle.bmp": "bad RLE8 data",
        "badrlebis.bmp": "bad RLE8 data",
        "badrleter.bmp": "bad RLE8 data",
        "badrle4.bmp": "bad RLE4 data",
        "badrle4bis.bmp": "bad RLE4 data",
        "badrle4ter.bmp": "bad RLE4 data",
        "rletopdown.bmp": "RLE8 with a negative height",
    }

    def test_bad_files(self):
        table = corpus_table("b")
        self.assertGreater(len(table), 0)
        for entry, _ in table:
            name = self.copy_in(entry)
            with self.subTest(entry=entry):
                self.refuse(name, self.EXPECTED.get(name, ""))
                info = self.INFO_EXPECTED.get(name, self.EXPECTED.get(name, ""))
                self.refuse(name, info, "--info", name)
                self.refuse(name, self.EXPECTED.get(name, ""), "--method", "nearest",
                            "--scale", "0.5", name, "out.bmp")


def main():
    global TOOL, EMULATOR, WINDOWS, CORPUS, PNG_BUILT, JPEG_BUILT, TIFF_BUILT, VERSION
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--corpus", default="")
    parser.add_argument("--png", choices=("yes", "no"), required=True,
                        help="whether the tool was built with PNG support")
    parser.add_argument("--jpeg", choices=("yes", "no"), required=True,
                        help="whether the tool was built with JPEG support")
    parser.add_argument("--tiff", choices=("yes", "no"), required=True,
                        help="whether the tool was built with TIFF support")
    parser.add_argument("--version", required=True, help="the version the tool should print")
    parser.add_argument("group")
    args = parser.parse_args()
    if Image is None:
        print("Pillow is needed for these tests: install python3-pil and run them with "
              "/usr/bin/python3", file=sys.stderr)
        return 1
    TOOL = os.path.abspath(args.tool)
    EMULATOR = args.emulator
    WINDOWS = args.windows
    PNG_BUILT = args.png == "yes"
    JPEG_BUILT = args.jpeg == "yes"
    TIFF_BUILT = args.tiff == "yes"
    VERSION = args.version
    for candidate in (os.environ.get("Z32_BMPSUITE", ""), args.corpus):
        if candidate and os.path.isfile(os.path.join(candidate, "README.md")):
            CORPUS = os.path.abspath(candidate)
            break
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[args.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())

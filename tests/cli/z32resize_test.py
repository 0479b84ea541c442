"""Command-line tests of z32resize, each output checked pixel by pixel with Pillow.

Run: z32resize_test.py --tool PATH [--emulator RUNNER] [--corpus DIR] GROUP
GROUP is one of the test classes below. The BMP corpus is looked for in $Z32_BMPSUITE, then in
--corpus; its tests report themselves skipped (exit 77) where it is absent.
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmp_reference as ref  # noqa: E402
from bmp_reference import BI_BITFIELDS, BI_RGB, Bmp, Kind, make_bmp  # noqa: E402

try:
    from PIL import Image
except ImportError:  # reported by main() before any test runs
    Image = None

TOOL = None
EMULATOR = []
CORPUS = None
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

    def run_tool(self, *args):
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = "exitcode=86:detect_leaks=1:" + env.get("ASAN_OPTIONS", "")
        env["UBSAN_OPTIONS"] = "exitcode=87:print_stacktrace=1:" + env.get("UBSAN_OPTIONS", "")
        # Output goes to files, not pipes: a Wine server started by the run inherits them and
        # would hold a pipe open, and the test waiting for its end, until it exits.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(EMULATOR + [TOOL] + list(args), cwd=self.folder, env=env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=300)
            out.seek(0)
            err.seek(0)
            stdout = out.read().decode("utf-8", "replace")
            stderr = err.read().decode("utf-8", "replace")
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, stderr, "sanitizer report for %s" % (args,))
        return result.returncode, stdout, stderr

    def scale(self, *args):
        """Runs a scaling that must succeed."""
        code, out, err = self.run_tool(*args)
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
        ]
        for args, size in cases:
            with self.subTest(args=args):
                out = self.scale(*args, "--force", "in.bmp", "out.bmp")
                self.assertEqual((Bmp(self.read("out.bmp")).width,
                                  Bmp(self.read("out.bmp")).height), size)
                self.assertIn("out.bmp: %d x %d" % size, out)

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
        ]
        for args in cases:
            with self.subTest(args=args):
                code, _, err = self.run_tool(*args)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.startswith("z32resize: "), err)
                self.assertIn("usage: z32resize", err)
                self.assertFalse(os.path.exists(self.path("out.bmp")))
        code, out, _ = self.run_tool("--help")
        self.assertEqual(code, 0)
        self.assertIn("usage: z32resize", out)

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
        if not EMULATOR and hasattr(os, "mkfifo"):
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
        if EMULATOR:
            # A name Windows refuses fails at the final rename; the line gives the system's
            # words for it, then its code.
            code, _, err = self.run_tool("--scale", "2", "in.bmp", "a|b.bmp")
            self.assertEqual(code, 1)
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertRegex(lines[0],
                             r"^z32resize: a\|b\.bmp: cannot write: \w.* \(system error 123\)$")
        self.assertEqual(self.stray_files(), [])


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
            ("not a BMP file", b"PK\x03\x04" + good24[4:]),
            ("not a BMP file", b""),
            ("not a BMP file", b"B"),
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
        self.refuse("wide.bmp", "output too large: 80000 x 2", "--scale", "2", "wide.bmp",
                    "out.bmp")
        rows = [[0] * 7] * 5
        self.put("in.bmp", make_bmp(7, 5, 24, rows))
        self.refuse("in.bmp", "output too large: 65536 x 46811", "--width", "65536", "in.bmp",
                    "out.bmp")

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
                self.assertEqual(code, 0 if in_scope else 1, err)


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

    def test_bad_files(self):
        table = corpus_table("b")
        self.assertGreater(len(table), 0)
        for entry, _ in table:
            name = self.copy_in(entry)
            with self.subTest(entry=entry):
                self.refuse(name, self.EXPECTED.get(name, ""))
                self.refuse(name, self.EXPECTED.get(name, ""), "--info", name)
                self.refuse(name, self.EXPECTED.get(name, ""), "--method", "nearest",
                            "--scale", "0.5", name, "out.bmp")


def main():
    global TOOL, EMULATOR, CORPUS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--corpus", default="")
    parser.add_argument("group")
    args = parser.parse_args()
    if Image is None:
        print("Pillow is needed for these tests: install python3-pil and run them with "
              "/usr/bin/python3", file=sys.stderr)
        return 1
    TOOL = os.path.abspath(args.tool)
    EMULATOR = [args.emulator] if args.emulator else []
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

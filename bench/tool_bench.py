#!/usr/bin/python3
"""Times z32resize as a whole, as a user runs it, against ImageMagick, libvips and Pillow doing
the same work: wall time of whole processes (reading, scaling and writing), best and median of
N runs, with the output's size; at 1 thread and at 8.

usage: bench/tool_bench.py [--install] [--quick] [--repeat N] [--cpu N] [--cpu8 N]
                           [--only REGEX] [--tool PATH] [--baseline PATH] [--out DIR] [--no-chart]
  --install      first install the Debian packages below with apt-get (as root)
  --quick        2 runs per row instead of 5, and a folder of 40 pictures instead of 200
  --repeat N     runs per row (a row whose first run takes over 20 s runs once)
  --cpu N        first core of the pinned set: 1 thread runs on core N, 8 threads on N to N+7
                 (default 2)
  --cpu8 N       first core of the 8-thread set instead (default: --cpu)
  --only REGEX   only workloads whose name matches (png-2x, png-half, jpeg-2x, jpeg-half,
                 bmp-2x, bmp-half, tiff-g4-half, folder-half, png-levels, png-kinds)
  --tool PATH    the z32resize to time (default: builds build/bench-tool, Release)
  --baseline PATH  an earlier z32resize, timed beside it as "z32resize (baseline)"
  --out DIR      where pictures, outputs and results go (default build/bench-tool/run)
  --no-chart     no chart

Workloads: a 4000 x 3000 photo-like picture as PNG, JPEG (quality 90) and BMP, enlarged 2x and
shrunk to half; a 1-bit A4 page at 300 dpi as a CCITT G4 TIFF shrunk to 150 dpi; a folder of
200 pictures of mixed formats and sizes shrunk to half; the PNG enlargement at the default
compression and at every --compression level; and the PNG enlargement of each kind of PNG the
tool writes (RGB, RGBA, grey, grey with alpha, palettes of 8, 4, 2 and 1 bits, a drawing and,
with python3-scipy, a real photograph) at the default and at level 6, with the size of
Pillow's file of the same pixels. Formats and the folder mode the tool lacks are skipped with a line that
says so, and so are peers that are not installed. The copy floor is cp of the tool's output.

Peers: ImageMagick `convert -resize` (`mogrify -path` for the folder), libvips `vips resize
--kernel linear` (over `xargs -P` for the folder), Pillow open + resize(BILINEAR) + save, and
for information vipsthumbnail, which decodes JPEG at a reduced size (a different job).
Threads: ours -j N, ImageMagick -limit thread N, vips VIPS_CONCURRENCY=N; Pillow is single-
threaded (its folder runs in one process). Every process is pinned with taskset to its cores.

Writes DIR/tool_bench.md (the tables), DIR/tool_bench.json and DIR/tool_bench.png (a chart, with
python3-matplotlib; otherwise DIR/tool_bench.svg).

Needs, from Debian: cmake, g++, libpng-dev, python3-numpy, python3-pil, util-linux (taskset);
peers imagemagick, libvips-tools; python3-matplotlib for the chart.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

PACKAGES = ["cmake", "g++", "libpng-dev", "python3-numpy", "python3-pil", "python3-matplotlib",
            "util-linux", "imagemagick", "libvips-tools"]
SLOW_SECONDS = 20.0
PHOTO = (4000, 3000)

PILLOW_RESIZE = r"""
import os, sys
from PIL import Image
mode, factor, out_dir = sys.argv[1], float(sys.argv[2]), sys.argv[3]
files = sys.argv[4:]
for path in files:
    with Image.open(path) as im:
        im.load()
        size = (max(1, round(im.width * factor)), max(1, round(im.height * factor)))
        resample = Image.NEAREST if im.mode == "1" else Image.BILINEAR
        out = im.resize(size, resample)
        target = out_dir if mode == "file" else os.path.join(out_dir, os.path.basename(path))
        keep = {}
        if path.lower().endswith((".tif", ".tiff")) and im.mode == "1":
            keep["compression"] = "group4"
        if path.lower().endswith((".jpg", ".jpeg")):
            keep["quality"] = 90
        out.save(target, **keep)
"""


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(args, env=None, quiet=True):
    return subprocess.run(args, env=env, stdout=subprocess.DEVNULL if quiet else None,
                          stderr=subprocess.PIPE, check=False)


def install():
    subprocess.run(["apt-get", "update", "-q"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-q"] + PACKAGES, check=True)


def build_tool():
    build = os.path.join(ROOT, "build", "bench-tool")
    os.makedirs(build, exist_ok=True)
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j3", "--target", "z32resize"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "bin", "z32resize")


class Tool:
    """What the z32resize under test can do, from --version and --help."""

    def __init__(self, path):
        self.path = path
        version = subprocess.run([path, "--version"], capture_output=True, text=True).stdout
        help_text = subprocess.run([path, "--help"], capture_output=True, text=True).stdout
        formats = version.split("formats:", 1)[-1]
        built = re.sub(r"\([^)]*\)", "", formats)
        missing = re.findall(r"(\w+) support not built", formats)
        self.formats = {f for f in ("BMP", "PNG", "JPEG", "TIFF")
                        if re.search(r"\b%s\b" % f, built) and f not in missing}
        self.threads = "--threads" in help_text
        self.compression = "--compression" in help_text
        self.folders = "--output-dir" in help_text

    def command(self, threads, inputs, output, factor, level=None):
        args = [self.path, "-q", "-f", "-S", str(factor)]
        if self.threads:
            args += ["-j", str(threads)]
        if level is not None:
            args += ["--compression", str(level)]
        if isinstance(inputs, list):
            return args + ["-o", output] + inputs
        return args + [inputs, output]


def which(*names):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def pin(threads, first):
    if shutil.which("taskset") is None:
        return []
    last = first + threads - 1
    return ["taskset", "-c", str(first) if threads == 1 else "%d-%d" % (first, last)]


def time_row(args, repeat, env=None, before=None):
    """Best and median wall seconds of repeat runs of args (fewer when a run is slow); None
    when the command fails."""
    times = []
    for i in range(repeat):
        if before:
            before()
        start = time.perf_counter()
        result = run(args, env=env)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            log("  failed: %s: %s" % (" ".join(args[:6]), result.stderr.decode()[-300:]))
            return None
        times.append(elapsed)
        if elapsed > SLOW_SECONDS:
            break
    return min(times), statistics.median(times), len(times)


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, f)) for f in os.listdir(path))
    return os.path.getsize(path) if os.path.exists(path) else 0


def make_pictures(folder, count):
    import make_pictures as mp
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    made = {}
    photo_png = os.path.join(folder, "photo.png")
    if not os.path.exists(photo_png):
        log("drawing the pictures in %s" % folder)
        mp.photo(*PHOTO).save(photo_png)
    with Image.open(photo_png) as im:
        for ext, keep in (("jpg", {"quality": 90}), ("bmp", {})):
            path = os.path.join(folder, "photo." + ext)
            if not os.path.exists(path):
                im.save(path, **keep)
    made.update(png=photo_png, jpeg=os.path.join(folder, "photo.jpg"),
                bmp=os.path.join(folder, "photo.bmp"))
    page = os.path.join(folder, "page.tif")
    if not os.path.exists(page):
        mp.page().save(page, compression="group4", dpi=(300, 300))
    made["tiff-g4"] = page
    mixed = os.path.join(folder, "mixed-%d" % count)
    if not os.path.isdir(mixed):
        os.makedirs(mixed)
        for i in range(count):
            w = 640 + (i * 97) % 1400
            h = w * 3 // 4
            picture = mp.photo(w, h, seed=100 + i)
            ext = ("png", "jpg", "bmp")[i % 3]
            picture.save(os.path.join(mixed, "p%03d.%s" % (i, ext)),
                         **({"quality": 90} if ext == "jpg" else {}))
    made["folder"] = mixed
    return made


class Bench:
    def __init__(self, args, tool, baseline, out):
        self.args = args
        self.tool = tool
        self.baseline = baseline
        self.out = out
        self.rows = []
        self.notes = []
        self.magick = which("magick", "convert-im6.q16", "convert")
        self.mogrify = which("mogrify-im6.q16", "mogrify")
        self.vips = shutil.which("vips")
        self.thumbnail = shutil.which("vipsthumbnail")
        for name, found, package in (("ImageMagick", self.magick, "imagemagick"),
                                     ("libvips", self.vips, "libvips-tools")):
            if not found:
                self.note("%s is not installed (Debian: %s): its rows are skipped" %
                          (name, package))

    def note(self, text):
        log("note: " + text)
        self.notes.append(text)

    def record(self, workload, who, threads, args, output, env=None, before=None):
        first = self.args.cpu if threads == 1 or self.args.cpu8 is None else self.args.cpu8
        timing = time_row(pin(threads, first) + args, self.args.repeat, env, before)
        if timing is None:
            self.note("%s: %s failed" % (workload, who))
            return None
        best, median, runs = timing
        row = {"workload": workload, "who": who, "threads": threads, "best": best,
               "median": median, "runs": runs, "bytes": size_of(output)}
        self.rows.append(row)
        log("  %-14s %-26s %d thread(s): best %.3f s, median %.3f s, %d bytes" %
            (workload, who, threads, best, median, row["bytes"]))
        return row

    def peers(self, workload, source, factor, threads, ext):
        out = os.path.join(self.out, "out-" + workload)
        os.makedirs(out, exist_ok=True)
        percent = "%g%%" % (factor * 100)
        if self.magick:
            target = os.path.join(out, "magick." + ext)
            self.record(workload, "ImageMagick convert", threads,
                        [self.magick, "-limit", "thread", str(threads), source, "-resize",
                         percent, target], target)
        if self.vips:
            target = os.path.join(out, "vips." + ext)
            env = dict(os.environ, VIPS_CONCURRENCY=str(threads))
            self.record(workload, "vips resize", threads,
                        [self.vips, "resize", source, target, str(factor), "--kernel",
                         "linear"], target, env=env)
            if self.thumbnail and factor < 1 and ext != "tif":
                w, h = PHOTO
                target = os.path.join(out, "thumb." + ext)
                self.record(workload, "vipsthumbnail (info)", threads,
                            [self.thumbnail, source, "-s", "%dx%d" % (w * factor, h * factor),
                             "-o", target], target, env=env)
        if threads == 1:
            target = os.path.join(out, "pillow." + ext)
            self.record(workload, "Pillow", 1, [sys.executable, "-c", PILLOW_RESIZE, "file",
                                                str(factor), target, source], target)

    def ours(self, workload, source, factor, threads, ext, level=None, who="z32resize"):
        out = os.path.join(self.out, "out-" + workload)
        os.makedirs(out, exist_ok=True)
        tag = "baseline" if who.endswith("(baseline)") else "ours"
        target = os.path.join(out, "%s%s.%s" % (tag, "" if level is None else "-%d" % level, ext))
        row = self.record(workload, who if level is None else "%s --compression %d" %
                          (who, level), threads, self.tool.command(threads, source, target,
                                                                   factor, level), target)
        return row, target

    def floor(self, workload, target, threads):
        copy = target + ".copy"
        self.record(workload, "copy floor (cp)", threads, ["cp", target, copy], copy)
        os.remove(copy)

    def single(self, workload, source, factor, fmt, ext):
        if fmt not in self.tool.formats:
            self.note("%s: the tool has no %s support: skipped" % (workload, fmt))
            return
        for threads in (1, 8):
            row, target = self.ours(workload, source, factor, threads, ext)
            if self.baseline is not None and fmt in self.baseline.formats:
                saved, self.tool = self.tool, self.baseline
                self.ours(workload, source, factor, threads, ext, who="z32resize (baseline)")
                self.tool = saved
            if row is not None:
                self.floor(workload, target, threads)
            self.peers(workload, source, factor, threads, ext)

    def levels(self, source):
        workload = "png-levels"
        if not self.tool.compression:
            self.note("%s: the tool has no --compression: skipped" % workload)
            return
        for level in [None] + list(range(10)):
            for threads in (1, 8):
                row, target = self.ours(workload, source, 2, threads, "png", level)
                if row is not None and threads == 8 and level in (None, 0, 4, 6, 9):
                    self.pillow_same_pixels(workload, target, level)

    def kinds(self, pictures):
        """Each kind of PNG the tool writes, enlarged 2x: ours at the default (1 and 8 threads)
        and at level 6, vips for the time, Pillow's file of the same pixels for the size."""
        for kind, source in pictures.items():
            workload = "png-kinds " + kind
            out = os.path.join(self.out, "out-png-kinds")
            os.makedirs(out, exist_ok=True)
            default = None
            for threads in (1, 8):
                row, target = self.ours(workload, source, 2, threads, "png")
                default = target if row is not None else None
            if self.tool.compression:
                self.ours(workload, source, 2, 8, "png", 6)
            if self.vips:
                for threads in (1, 8):
                    target = os.path.join(out, "vips.png")
                    self.record(workload, "vips resize", threads,
                                [self.vips, "resize", source, target, "2", "--kernel",
                                 "linear"], target,
                                env=dict(os.environ, VIPS_CONCURRENCY=str(threads)))
            if default is not None:
                self.pillow_same_pixels(workload, default, None)

    def pillow_same_pixels(self, workload, target, level):
        """Pillow's default PNG of the very pixels our file holds: the size a user would get
        from Pillow for the same picture."""
        from PIL import Image
        with Image.open(target) as im:
            im.load()
            again = target + ".pillow.png"
            start = time.perf_counter()
            im.save(again)
            elapsed = time.perf_counter() - start
        self.rows.append({"workload": workload, "who": "Pillow save of %s's pixels" %
                          ("the default" if level is None else "level %d" % level),
                          "threads": 1, "best": elapsed, "median": elapsed, "runs": 1,
                          "bytes": size_of(again)})
        os.remove(again)

    def folder(self, folder):
        workload = "folder-half"
        files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
        out = os.path.join(self.out, "out-" + workload)

        def fresh(name):
            path = os.path.join(out, name)

            def clear():
                shutil.rmtree(path, ignore_errors=True)
                os.makedirs(path)
            return path, clear
        if not self.tool.folders:
            self.note("%s: the tool has no folder mode (--output-dir): skipped" % workload)
        else:
            for threads in (1, 8):
                path, clear = fresh("ours")
                self.record(workload, "z32resize", threads,
                            self.tool.command(threads, files, path, 0.5), path, before=clear)
        for threads in (1, 8):
            if self.mogrify:
                path, clear = fresh("magick")
                self.record(workload, "ImageMagick mogrify", threads,
                            [self.mogrify, "-limit", "thread", str(threads), "-path", path,
                             "-resize", "50%"] + files, path, before=clear)
            if self.vips:
                path, clear = fresh("vips")
                script = 'exec vips resize "$1" "%s/$(basename "$1")" 0.5 --kernel linear' % path
                self.record(workload, "vips resize (xargs -P %d)" % threads, threads,
                            ["sh", "-c", 'printf "%%s\\n" "$@" | xargs -P %d -I{} sh -c %s sh {}'
                             % (threads, shlex_quote(script)), "sh"] + files, path,
                            env=dict(os.environ, VIPS_CONCURRENCY="1"), before=clear)
        path, clear = fresh("pillow")
        self.record(workload, "Pillow (one process)", 1,
                    [sys.executable, "-c", PILLOW_RESIZE, "folder", "0.5", path] + files, path,
                    before=clear)


def png_kinds(folder, photo_png):
    """PNG files of each kind the tool writes, made from the photo (a quarter of its area, so
    that the 2x enlargements stay quick), a drawing and, with python3-scipy, a photograph."""
    import numpy as np
    from PIL import Image
    import make_pictures as mp
    w, h = PHOTO[0] // 2, PHOTO[1] // 2
    made = {}

    def keep(name, make, **options):
        path = os.path.join(folder, "kind-%s.png" % name)
        if not os.path.exists(path):
            make().save(path, **options)
        made[name] = path
    with Image.open(photo_png) as im:
        photo = im.resize((w, h), Image.BILINEAR)
    alpha = Image.linear_gradient("L").resize((w, h))
    keep("rgb", lambda: photo)
    keep("rgba", lambda: Image.merge("RGBA", photo.split() + (alpha,)))
    keep("grey", lambda: photo.convert("L"))
    keep("grey-alpha", lambda: Image.merge("LA", (photo.convert("L"), alpha)))
    keep("palette8", lambda: photo.quantize(256))
    keep("palette4", lambda: photo.quantize(16), bits=4)
    keep("palette2", lambda: photo.quantize(4), bits=2)
    keep("grey1", lambda: mp.page())
    keep("drawing", lambda: drawing(w, h))
    try:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from scipy import misc
            face = misc.face()
        keep("real-photo", lambda: Image.fromarray(np.asarray(face)).resize((w, h),
                                                                             Image.LANCZOS))
    except (ImportError, AttributeError):
        log("note: no python3-scipy: the real photograph of png-kinds is skipped")
    return made


def drawing(width, height, seed=3):
    """A screenshot-like RGB picture: a light ground, flat panels and rows of dark strokes
    that repeat a few glyph shapes."""
    import numpy as np
    from PIL import Image
    rng = np.random.default_rng(seed)
    img = np.full((height, width, 3), 240, np.uint8)
    for _ in range(30):
        x, y = rng.integers(0, width - 50), rng.integers(0, height - 50)
        img[y:y + rng.integers(20, height // 3), x:x + rng.integers(20, width // 4)] = \
            rng.integers(0, 256, 3)
    glyphs = rng.random((8, 12, 10)) < 0.3
    for top in range(40, height - 40, 24):
        for i, left in enumerate(range(40, width - 60, 12)):
            if (i + top) % 9:
                img[top:top + 12, left:left + 10][glyphs[(i * 7 + top) % 8]] = 20
    return Image.fromarray(img)


def shlex_quote(text):
    import shlex
    return shlex.quote(text)


def table(rows):
    lines = []
    for workload in dict.fromkeys(r["workload"] for r in rows):
        group = [r for r in rows if r["workload"] == workload]
        lines += ["", "### " + workload, "",
                  "| program | threads | best s | median s | runs | output bytes | "
                  "best / fastest peer | best / copy floor |",
                  "|---|---:|---:|---:|---:|---:|---:|---:|"]
        for threads in (1, 8):
            at = [r for r in group if r["threads"] == threads]
            peers = [r["best"] for r in group if r["threads"] == threads and
                     not r["who"].startswith(("z32resize", "copy", "vipsthumbnail", "Pillow save"))]
            if threads == 8:  # Pillow has one thread only: it is a peer at 8 threads too
                peers += [r["best"] for r in group if r["who"].startswith("Pillow") and
                          not r["who"].startswith("Pillow save")]
            floor = [r["best"] for r in at if r["who"].startswith("copy")]
            for r in at:
                lines.append("| %s | %d | %.3f | %.3f | %d | %d | %s | %s |" % (
                    r["who"], r["threads"], r["best"], r["median"], r["runs"], r["bytes"],
                    "%.2f" % (r["best"] / min(peers)) if peers else "-",
                    "%.1f" % (r["best"] / floor[0]) if floor else "-"))
    return "\n".join(lines)


def chart(rows, out):
    workloads = [w for w in dict.fromkeys(r["workload"] for r in rows)
                 if not w.startswith(("png-levels", "png-kinds"))]
    if not workloads:
        return None
    series = {}
    for r in rows:
        if r["workload"] in workloads and not r["who"].startswith(("copy", "Pillow save")):
            series.setdefault("%s, %d thr" % (r["who"], r["threads"]), {})[r["workload"]] = \
                r["best"]
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return svg_chart(workloads, series, os.path.join(out, "tool_bench.svg"))
    fig, ax = plt.subplots(figsize=(max(8, 2.2 * len(workloads)), 6))
    width = 0.8 / max(1, len(series))
    for i, (name, values) in enumerate(sorted(series.items())):
        xs = [j + i * width for j, w in enumerate(workloads) if w in values]
        ax.bar(xs, [values[w] for w in workloads if w in values], width, label=name)
    ax.set_xticks([j + 0.4 - width / 2 for j in range(len(workloads))])
    ax.set_xticklabels(workloads)
    ax.set_yscale("log")
    ax.set_ylabel("wall seconds, best run (log scale)")
    ax.set_title("z32resize and its peers, whole runs")
    ax.legend(fontsize=7, ncol=2)
    fig.tight_layout()
    path = os.path.join(out, "tool_bench.png")
    fig.savefig(path, dpi=110)
    return path


def svg_chart(workloads, series, path):
    """Horizontal bars, one group per workload, without matplotlib."""
    lines, y = [], 20
    scale = 600 / max(v for s in series.values() for v in s.values())
    for w in workloads:
        lines.append('<text x="5" y="%d" font-weight="bold">%s</text>' % (y, w))
        y += 16
        for name, values in sorted(series.items()):
            if w in values:
                lines.append('<rect x="260" y="%d" width="%.1f" height="12" fill="#4a7"/>'
                             '<text x="5" y="%d" font-size="11">%s</text>'
                             '<text x="%.1f" y="%d" font-size="11">%.2f s</text>' % (
                                 y - 10, values[w] * scale, y, name, 265 + values[w] * scale, y,
                                 values[w]))
                y += 15
        y += 8
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="960" height="%d">%s</svg>' %
                (y, "".join(lines)))
    return path


def cpu_line():
    try:
        with open("/proc/cpuinfo") as f:
            info = f.read()
        model = re.search(r"model name\s*:\s*(.*)", info).group(1)
        flags = re.search(r"flags\s*:\s*(.*)", info).group(1).split()
        wanted = [f for f in ("avx2", "avx512f", "avx512bw", "avx512vl", "avx512_vbmi")
                  if f in flags]
        return "%s (%s), %d processors" % (model, " ".join(wanted), os.cpu_count())
    except (OSError, AttributeError):
        return "unknown processor"


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--install", action="store_true")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--repeat", type=int)
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--cpu8", type=int)
    parser.add_argument("--only", default="")
    parser.add_argument("--tool")
    parser.add_argument("--baseline")
    parser.add_argument("--out")
    parser.add_argument("--no-chart", action="store_true")
    args = parser.parse_args()
    if args.repeat is None:
        args.repeat = 2 if args.quick else 5
    if args.install:
        install()
    tool = Tool(os.path.abspath(args.tool) if args.tool else build_tool())
    baseline = Tool(os.path.abspath(args.baseline)) if args.baseline else None
    out = os.path.abspath(args.out or os.path.join(ROOT, "build", "bench-tool", "run"))
    os.makedirs(out, exist_ok=True)
    pictures = make_pictures(os.path.join(out, "pictures"), 40 if args.quick else 200)
    bench = Bench(args, tool, baseline, out)
    if not tool.threads:
        bench.note("the tool has no -j: its 8-thread rows run as it does by default")

    def wanted(name):
        return re.search(args.only, name) is not None
    for fmt, key, ext in (("PNG", "png", "png"), ("JPEG", "jpeg", "jpg"), ("BMP", "bmp", "bmp")):
        for factor, suffix in ((2, "2x"), (0.5, "half")):
            name = "%s-%s" % (key, suffix)
            if wanted(name):
                log(name)
                bench.single(name, pictures[key], factor, fmt, ext)
    if wanted("tiff-g4-half"):
        log("tiff-g4-half")
        bench.single("tiff-g4-half", pictures["tiff-g4"], 0.5, "TIFF", "tif")
    if wanted("folder-half"):
        log("folder-half")
        bench.folder(pictures["folder"])
    if wanted("png-levels"):
        log("png-levels")
        bench.levels(pictures["png"])
    if wanted("png-kinds"):
        log("png-kinds")
        bench.kinds(png_kinds(os.path.join(out, "pictures"), pictures["png"]))

    cpu8 = args.cpu if args.cpu8 is None else args.cpu8
    text = ["# z32resize against its peers", "",
            "Whole processes, wall time; %s. Pinned: 1 thread on core %d, 8 threads on cores "
            "%d-%d. Photo %d x %d; folder of %d pictures." % (
                cpu_line(), args.cpu, cpu8, cpu8 + 7, PHOTO[0], PHOTO[1],
                len(os.listdir(pictures["folder"])))]
    text += ["", "Notes:"] + ["- " + n for n in bench.notes] if bench.notes else []
    text.append(table(bench.rows))
    report = "\n".join(text) + "\n"
    with open(os.path.join(out, "tool_bench.md"), "w") as f:
        f.write(report)
    with open(os.path.join(out, "tool_bench.json"), "w") as f:
        json.dump({"rows": bench.rows, "notes": bench.notes}, f, indent=1)
    print(report)
    if not args.no_chart:
        path = chart(bench.rows, out)
        if path:
            log("chart: " + path)


if __name__ == "__main__":
    main()

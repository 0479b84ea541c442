#!/usr/bin/python3
"""Prints, for every benchmarked case, each contender's time, ours per instruction set, and our
ratios to the fastest peer and to the copy floor; writes the same as JSON and as bar charts.

usage: ratios.py [--ours LABEL=RESULTS.json ...] [--summary OUT.json] [--chart DIR]
                 RESULTS.json [MORE.json ...]

Inputs are Google Benchmark JSON files (and the Pillow script's file, which has the same shape).
Rows are named <case>/<who>. Every figure is the median over the repetitions of a row, in
nanoseconds per item (per destination pixel for scaling, per pixel for the pixel runs). A ratio
is our median divided by the other's, from the same run: 1.00 is a tie, below 1 we are faster.

--ours files come from other runs of our rows alone (with instruction sets turned off, or the
plain timer natively and under Wine); their "ours" rows become the column "ours LABEL". The
fingerprint of our output must be the same in every run: a case where it is not is marked and
listed at the end.
"""
import argparse
import json
import os
import statistics
import sys

# Floors, never counted as peers: copies of the destination or source bytes, and for shrinks
# one load per 64-byte line of the source rows the call samples (the least any sampler reads).
COPY_FLOORS = ["memcpy", "memcpy_src"]
FLOORS = COPY_FLOORS + ["lines"]
# Contenders that are not libraries a user would pick instead: shown, never "fastest peer".
NOT_PEERS = FLOORS + ["loop"]
# Column order of the peers; anything else found is added after these.
KNOWN = ["loop", "opencv", "opencv_exact", "libyuv", "swscale", "pixman", "pillow"]
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def ns_per_item(b):
    """Nanoseconds per item of one repetition, or of the row when no item count is given."""
    rate = b.get("items_per_second")
    if rate:
        return 1e9 / rate
    return b["real_time"] * UNITS[b.get("time_unit", "ns")]


def load(path, rename_ours=None):
    """{row: [ns per item of each repetition]}, {row: error}, {row: fingerprint}, context."""
    runs, errors, prints = {}, {}, {}
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except ValueError:
        # A run whose filter matched none of its rows leaves an empty file.
        print("%s: no results, its rows are left out" % path, file=sys.stderr)
        return runs, errors, prints, {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue  # the program's own aggregates; medians are taken here
        name = b.get("run_name", b["name"])
        # Rows timed by the wall clock carry this suffix; their names are the same otherwise.
        if name.endswith("/real_time"):
            name = name[: -len("/real_time")]
        case, _, who = name.rpartition("/")
        if rename_ours is not None:
            if who != "ours":
                continue
            name = case + "/" + rename_ours
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        runs.setdefault(name, []).append(ns_per_item(b))
        if "fingerprint" in b:
            prints.setdefault(case, set()).add(int(b["fingerprint"]))
    return runs, errors, prints, data.get("context", {})


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("results", nargs="+")
    parser.add_argument("--ours", action="append", default=[], metavar="LABEL=PATH")
    parser.add_argument("--summary", metavar="OUT.json")
    parser.add_argument("--chart", metavar="DIR")
    args = parser.parse_args(argv[1:])

    runs, errors, prints, context = {}, {}, {}, {}
    isa_labels = []
    inputs = [(path, None) for path in args.results]
    for setting in args.ours:
        label, _, path = setting.partition("=")
        if not path:
            parser.error("--ours takes LABEL=PATH")
        isa_labels.append("ours " + label)
        inputs.append((path, "ours " + label))
    for path, rename in inputs:
        if not os.path.exists(path):
            print("%s: missing, its rows are left out" % path, file=sys.stderr)
            continue
        if os.path.getsize(path) == 0:
            # A run whose filter matched none of its rows writes nothing at all.
            continue
        r, e, p, c = load(path, rename)
        # A row timed in several processes (the rounds of the thread-count rows) pools their
        # repetitions.
        for name, values in r.items():
            runs.setdefault(name, []).extend(values)
        errors.update(e)
        for case, values in p.items():
            prints.setdefault(case, set()).update(values)
        if rename is None:
            for key, value in c.items():
                context.setdefault(key, value)

    medians = {name: statistics.median(values) for name, values in runs.items()}
    cases = {}
    for name in list(medians) + list(errors):
        case, _, who = name.rpartition("/")
        cases.setdefault(case, set()).add(who)
    by_family = {}
    for case in cases:
        by_family.setdefault(case.split("/")[0], []).append(case)

    if context.get("cpu_model") or context.get("cpu_flags"):
        print("CPU: %s; flags: %s" % (context.get("cpu_model", "?"), context.get("cpu_flags", "?")))
    print("Median ns per item (per destination pixel when scaling); ratios are ours / theirs.")
    print()

    summary = {"context": context, "unit": "ns per item", "families": {}}
    # Every run of our rows must give the same bytes, whatever the instruction set or thread
    # count.
    mismatched = sorted(case for case, values in prints.items() if len(values) > 1)
    for family, family_cases in by_family.items():
        if family == "threads":
            summary["families"][family] = thread_table(family_cases, medians, errors)
            continue
        present = set().union(*(cases[c] for c in family_cases))
        ours_cols = ["ours"] + [label for label in isa_labels if label in present]
        floors = [w for w in FLOORS if w in present]
        others = present - set(ours_cols) - set(floors)
        peers = [w for w in KNOWN if w in others] + sorted(others - set(KNOWN))
        has_peers = any(w not in NOT_PEERS for w in peers)
        columns = ours_cols + floors + peers
        header = ["case"] + columns
        if has_peers:
            header += ["fastest peer", "ours / fastest"]
        # The plain loop (or memcmp, memset) is what a caller would write instead.
        against = floors + (["loop"] if "loop" in peers else [])
        header += ["ours / " + w for w in against]
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        family_summary = summary["families"].setdefault(family, {})
        for case in family_cases:
            figure = {w: medians.get(case + "/" + w) for w in columns}
            ours = figure["ours"]
            cells = [case + (" (!)" if case in mismatched else "")]
            for w in columns:
                if figure[w] is not None:
                    cells.append("%.3f" % figure[w])
                elif case + "/" + w in errors:
                    cells.append("error: " + errors[case + "/" + w])
                else:
                    cells.append("-")
            contenders = {w: t for w, t in figure.items() if w in peers and w not in NOT_PEERS
                          and t is not None}
            fastest = min(contenders, key=contenders.get) if contenders else None
            ratios = {}
            if has_peers:
                cells.append(fastest or "-")
                if ours and fastest:
                    ratios["fastest peer"] = ours / contenders[fastest]
                cells.append("%.2f" % ratios["fastest peer"] if "fastest peer" in ratios else "-")
            for w in against:
                if ours and figure[w]:
                    ratios[w] = ours / figure[w]
                cells.append("%.2f" % ratios[w] if w in ratios else "-")
            print("| " + " | ".join(cells) + " |")
            family_summary[case] = {
                "ns_per_item": {w: t for w, t in figure.items() if t is not None},
                "errors": {w: errors[case + "/" + w] for w in columns if case + "/" + w in errors},
                "fastest_peer": fastest,
                "ours_over": ratios,
                "fingerprints_agree": case not in mismatched,
            }
        print()

    if mismatched:
        print("Our output differed between instruction sets or thread counts (fingerprints) in: " +
              ", ".join(mismatched))
        print()
    summary["fingerprints_differ"] = mismatched
    summary["goals"] = goals(summary)
    if args.summary:
        with open(args.summary, "w", encoding="utf-8") as f:
            json.dump(summary, f, indent=1)
    if args.chart:
        chart(summary, args.chart)
    return 1 if mismatched else 0


# The speed goals: (what, case pattern, figure, bound). A figure is "A / B", one contender's
# median over another's: "ours / fastest" (over the fastest peer), "ours / floors" (over the
# slower of the two copy floors), "ours / ours C" (never slower than the scalar rows), or at a
# thread count "ours / WHO @N" and "ours @1 / ours @N" (speed-up over one thread). A goal over a pattern is checked on every case
# it matches; a bound is an upper bound unless it starts with ">=".
GOALS = [
    ("bilinear 24-bit enlarge to 1440p", "bilinear/24/1920x1080-2560x1440", "ours / fastest", 0.3),
    ("bilinear 24-bit 640x480 enlarge", "bilinear/24/640x480-1920x1440", "ours / fastest", 0.45),
    ("bilinear 24-bit shrink to 720p", "bilinear/24/1920x1080-1280x720", "ours / fastest", 0.3),
    ("bilinear code 9", "bilinear/9/*", "ours / fastest", 0.3),
    ("bilinear code 32", "bilinear/32/*", "ours / fastest", 0.6),
    ("bilinear code 16 against libswscale", "bilinear/16/*", "ours / swscale", 0.5),
    ("bilinear code 16 against OpenCV's chain", "bilinear/16/*", "ours / opencv", 0.25),
    ("bilinear shrink to a half", "bilinear/*/1920x1080-960x540", "ours / fastest", 0.5),
    ("bilinear shrink to a quarter", "bilinear/*/1920x1080-480x270", "ours / fastest", 0.5),
    ("nearest shrink to a quarter", "nearest/*/1920x1080-480x270", "ours / fastest", 0.5),
    ("nearest codes 8, 24, 32", "nearest/[823]*/*", "ours / fastest", 1.0),
    ("nearest codes 8, 24, 32 against the copy", "nearest/[823]*/*", "ours / memcpy", 1.5),
    ("monochrome against libswscale", "mono/*", "ours / swscale", 0.35),
    ("conversions on 4-megapixel runs", "convert/*/4Mpx", "ours / floors", 0.9),
    ("conversions in cache against cvtColor", "convert/*/1920px", "ours / opencv", 0.35),
    ("bit rows against the copy", "bits/*", "ours / memcpy", 1.2),
    ("fill against the copy", "fill/*", "ours / memcpy", 1.2),
    ("copy against the copy", "copy/*", "ours / memcpy", 1.2),
    ("enlarge against the copy", "enlarge/*", "ours / memcpy", 1.2),
    ("reduce against the copy", "reduce/*", "ours / memcpy", 1.2),
    ("no slower than the scalar rows (5 % for noise)", "*", "ours / ours C", 1.05),
    ("8 threads, 24-bit to 1440p", "threads/24/1920x1080-2560x1440", "ours / opencv @8", 0.35),
    ("8 threads, grey to 2160p", "threads/9/1920x1080-3840x2160", "ours / opencv @8", 0.45),
    ("8 threads, 24-bit to 4320p", "threads/24/3840x2160-7680x4320", "ours / opencv @8", 0.45),
    ("8 threads, 24-bit to 4320p, copy", "threads/24/3840x2160-7680x4320", "ours / memcpy @8",
     1.2),
    ("speed-up on 2 threads", "threads/24/1920x1080-2560x1440", "ours @1 / ours @2", ">=1.8"),
    ("speed-up on 4 threads", "threads/24/1920x1080-2560x1440", "ours @1 / ours @4", ">=3.2"),
    ("small call on 8 threads (5 % for noise)", "threads/24/160x120-320x240", "ours @8 / ours @1",
     1.05),
    ("nearest just above its threshold, 8 threads (5 % for noise)",
     "threads/9/1024x768-2048x2100", "ours @8 / ours @1", 1.05),
    ("bilinear just above its threshold, 8 threads (5 % for noise)",
     "threads/24/320x240-700x560", "ours @8 / ours @1", 1.05),
    ("the DLL under Wine against the native library", "*", "ours wine / ours timer", 1.2),
]


def goal_figure(entry, figure):
    """The figure of one goal for one case's summary entry, or None when a part is missing."""
    if "by_threads" in entry:
        by = entry["by_threads"]
        left, _, right = figure.partition(" / ")
        def at(side):
            who, _, count = side.partition(" @")
            return by.get(count, {}).get("ns_per_item", {}).get(who)
        if " @" not in left:
            left = left + right[right.index(" @"):]
        a, b = at(left), at(right)
        return a / b if a and b else None
    times = entry["ns_per_item"]
    left, _, right = figure.partition(" / ")
    if figure == "ours / fastest":
        return entry["ours_over"].get("fastest peer")
    if right == "floors":
        floors = [times[w] for w in COPY_FLOORS if times.get(w)]
        below = max(floors) if floors else None
    else:
        below = times.get(right)
    above = times.get(left)
    return above / below if above and below else None


def goals(summary):
    """Prints and returns every goal's figure on every case it covers."""
    import fnmatch
    lines = []
    for what, pattern, figure, bound in GOALS:
        at_least = isinstance(bound, str)
        limit = float(bound[2:]) if at_least else bound
        for family_cases in summary["families"].values():
            for case, entry in family_cases.items():
                if not fnmatch.fnmatchcase(case, pattern):
                    continue
                if pattern == "*" and case.startswith("threads/"):
                    continue
                value = goal_figure(entry, figure)
                if value is None:
                    continue
                met = value >= limit if at_least else value <= limit
                lines.append({"goal": what, "case": case, "figure": figure, "value": value,
                              "bound": ("at least %g" if at_least else "at most %g") % limit,
                              "met": met})
    if lines:
        print("| goal | case | figure | value | bound | met |")
        print("|---|---|---|---|---|---|")
        for g in lines:
            print("| %s | %s | %s | %.2f | %s | %s |" % (g["goal"], g["case"], g["figure"],
                                                        g["value"], g["bound"],
                                                        "yes" if g["met"] else "no"))
        print()
    return lines


def thread_count(who):
    """("ours", 4) for "ours_t4", ("opencv", 0) for "opencv_default", else None."""
    kind, _, count = who.rpartition("_")
    if count == "default":
        return kind, 0
    if count.startswith("t") and count[1:].isdigit():
        return kind, int(count[1:])
    return None


def thread_table(family_cases, medians, errors):
    """One line per case and thread count: ours, OpenCV and the copy floor on that many threads,
    the ratios, and our speed-up over one thread."""
    header = ["case", "threads", "ours", "opencv", "memcpy", "ours / opencv", "ours / memcpy",
              "ours speed-up"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    result = {}
    for case in family_cases:
        figures = {}
        for name, t in medians.items():
            row_case, _, who = name.rpartition("/")
            parsed = thread_count(who) if row_case == case else None
            if parsed:
                figures.setdefault(parsed[1], {})[parsed[0]] = t
        for name, message in errors.items():
            row_case, _, who = name.rpartition("/")
            parsed = thread_count(who) if row_case == case else None
            if parsed:
                figures.setdefault(parsed[1], {}).setdefault(parsed[0], "error: " + message)
        one = figures.get(1, {}).get("ours")
        per_count = {}
        for count in sorted(figures, key=lambda n: (n == 0, n)):
            f = figures[count]
            cells = [case, str(count) if count else "default"]
            for kind in ("ours", "opencv", "memcpy"):
                v = f.get(kind)
                cells.append("%.3f" % v if isinstance(v, float) else (v or "-"))
            ratios = {}
            ours = f.get("ours") if isinstance(f.get("ours"), float) else None
            for kind in ("opencv", "memcpy"):
                other = f.get(kind)
                if ours and isinstance(other, float):
                    ratios[kind] = ours / other
                cells.append("%.2f" % ratios[kind] if kind in ratios else "-")
            if ours and isinstance(one, float):
                ratios["speed-up"] = one / ours
            cells.append("%.2f" % ratios["speed-up"] if "speed-up" in ratios else "-")
            print("| " + " | ".join(cells) + " |")
            per_count[str(count) if count else "default"] = {
                "ns_per_item": {k: v for k, v in f.items() if isinstance(v, float)},
                "errors": {k: v for k, v in f.items() if not isinstance(v, float)},
                "ours_over": ratios,
            }
        result[case] = {"by_threads": per_count}
    print()
    return result


def chart_threads(plt, family_cases, path, cpu):
    """One panel per case: ours, OpenCV and the copy floor side by side at each thread count."""
    names = list(family_cases)
    fig, axes = plt.subplots(len(names), 1, figsize=(10, 3.2 * len(names)), squeeze=False)
    styles = {"ours": {"color": "#1f3b73"}, "opencv": {"color": plt.get_cmap("tab10")(1)},
              "memcpy": {"color": "#bbbbbb", "hatch": "//", "edgecolor": "#777777"}}
    for ax, case in zip(axes[:, 0], names):
        counts = list(family_cases[case]["by_threads"])
        for k, kind in enumerate(("ours", "opencv", "memcpy")):
            xs = [i + (k - 1) * 0.27 for i in range(len(counts))]
            ys = [family_cases[case]["by_threads"][n]["ns_per_item"].get(kind, 0) for n in counts]
            ax.bar(xs, ys, width=0.27, label=kind, **styles[kind])
            for x, y in zip(xs, ys):
                if y:
                    ax.text(x, y, "%.3g" % y, ha="center", va="bottom", fontsize=6)
        ax.set_xticks(range(len(counts)))
        ax.set_xticklabels(counts)
        ax.set_xlabel("threads")
        ax.set_yscale("log")
        ax.set_ylabel("median ns per pixel")
        ax.set_title(case, fontsize=9)
        ax.grid(axis="y", which="both", alpha=0.3)
        ax.legend(fontsize="small")
    fig.suptitle("threads: wall-clock time at each thread count%s" %
                 (" (%s)" % cpu if cpu else ""))
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)
    print("chart: " + path)


def chart(summary, directory):
    """One horizontal bar chart per family, a group of bars per case, next to the summary."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib not found (python3-matplotlib): no charts drawn", file=sys.stderr)
        return
    cpu = summary["context"].get("cpu_model", "")
    for family, family_cases in summary["families"].items():
        if family == "threads":
            chart_threads(plt, family_cases, os.path.join(directory, "bench-threads.png"), cpu)
            continue
        names = list(family_cases)
        who = []
        for case in names:
            for w in family_cases[case]["ns_per_item"]:
                if w not in who:
                    who.append(w)
        # Ours first (best set, then the restricted ones), the floors last.
        who.sort(key=lambda w: (0 if w == "ours" else 1 if w.startswith("ours ") else
                                3 if w in FLOORS else 2))
        if not who:
            continue
        bar = 0.8 / len(who)
        fig, ax = plt.subplots(figsize=(11, 1.2 + len(names) * (0.3 + 0.17 * len(who))))
        # Each peer keeps its colour in every chart; blue is ours and grey the floors.
        tab = plt.get_cmap("tab10")
        palette = {w: tab(k) for w, k in zip(KNOWN, (8, 1, 2, 3, 4, 5, 6))}
        shades = ["#1f3b73", "#5b79b5", "#8fa8d8", "#c3d2ee", "#2a7f8f", "#7fc4cf"]
        smallest = largest = None
        for i, w in enumerate(who):
            ys = [n + i * bar for n in range(len(names))]
            xs = [family_cases[c]["ns_per_item"].get(w) for c in names]
            if w.startswith("ours"):
                style = {"color": shades[min(i, len(shades) - 1)]}
            elif w in FLOORS:
                style = {"color": "#bbbbbb", "hatch": "//" if w == "memcpy" else "\\\\",
                         "edgecolor": "#777777"}
            else:
                style = {"color": palette.get(w, tab(9))}
            ax.barh(ys, [x or 0 for x in xs], height=bar, label=w, **style)
            for y, x in zip(ys, xs):
                if x:
                    smallest = x if smallest is None else min(smallest, x)
                    largest = x if largest is None else max(largest, x)
                    ax.text(x, y, " %.3g" % x, va="center", fontsize=6)
        labels = []
        for c in names:
            label = c.split("/", 1)[1] if "/" in c else c
            ratios = family_cases[c]["ours_over"]
            notes = []
            if "fastest peer" in ratios:
                notes.append("%.2f x %s" % (ratios["fastest peer"], family_cases[c]["fastest_peer"]))
            if "memcpy" in ratios:
                notes.append("%.1f x memcpy" % ratios["memcpy"])
            labels.append(label + ("\nours = " + ", ".join(notes) if notes else ""))
        ax.set_yticks([n + bar * (len(who) - 1) / 2 for n in range(len(names))])
        ax.set_yticklabels(labels, fontsize=8)
        if smallest:
            ax.set_xlim(smallest / 2, largest * 2)  # room for the value after the longest bar
        ax.invert_yaxis()
        ax.set_xscale("log")
        ax.set_xlabel("median ns per item, log scale (shorter is faster)")
        ax.set_title("%s: ours beside the peers and the copy floor%s" %
                     (family, " (%s)" % cpu if cpu else ""))
        ax.grid(axis="x", which="both", alpha=0.3)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        fig.tight_layout()
        path = os.path.join(directory, "bench-%s.png" % family)
        fig.savefig(path, dpi=100)
        plt.close(fig)
        print("chart: " + path)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Prints, for every benchmarked case, our time and its ratio to the floor and to each peer.

Reads Google Benchmark JSON files (and the Pillow script's file, which has the same shape).
Rows are named <case>/<who>; a ratio is our time divided by the other's, measured in the same
run, so 1.00 is a tie, below 1 we are faster, above 1 we are slower. Medians of repetitions are
used when present: the fastest repetition (the least disturbed by other work on the machine),
else the median.
"""
import json
import sys

# Column order; anything else found is added after these.
KNOWN = ["memcpy", "loop", "swscale", "pixman", "pillow"]
UNITS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(paths):
    times = {}
    errors = {}
    chosen_min = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate":
                kind = b.get("aggregate_name")
                if kind not in ("min", "median") or (kind == "median" and name in chosen_min):
                    continue
                if kind == "min":
                    chosen_min.add(name)
            if b.get("error_occurred"):
                errors[name] = b.get("error_message", "error")
                continue
            times[name] = b["real_time"] * UNITS[b.get("time_unit", "ns")]
    return times, errors


def main(argv):
    if len(argv) < 2:
        print("usage: ratios.py RESULTS.json [MORE.json ...]", file=sys.stderr)
        return 2
    times, errors = load(argv[1:])
    cases = {}
    for name in list(times) + list(errors):
        case, _, who = name.rpartition("/")
        cases.setdefault(case, set()).add(who)
    by_family = {}
    for case in cases:
        by_family.setdefault(case.split("/")[0], []).append(case)

    for family, family_cases in by_family.items():
        present = set().union(*(cases[c] for c in family_cases)) - {"ours"}
        columns = [w for w in KNOWN if w in present] + sorted(present - set(KNOWN))
        header = ["case", "ours (us)"] + ["ours / " + w for w in columns]
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
        for case in family_cases:
            ours = times.get(case + "/ours")
            cells = [case, "%.1f" % ours if ours else errors.get(case + "/ours", "-")]
            for w in columns:
                other = times.get(case + "/" + w)
                if ours and other:
                    cells.append("%.2f" % (ours / other))
                elif case + "/" + w in errors:
                    cells.append("error: " + errors[case + "/" + w])
                else:
                    cells.append("-")
            print("| " + " | ".join(cells) + " |")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/bin/sh
# Builds the native Release tree with the benchmarks, runs them (five repetitions each, the
# fastest kept) and the Pillow timings, and prints our time and its ratios to the floor and each
# peer. Arguments go to the benchmark program (for example --benchmark_filter=scale/bilinear). BUILD_DIR picks the build tree;
# PYTHON the interpreter for the ratios and the Pillow rows (the first python3 found that has
# Pillow, else the first python3).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build/bench-native}
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$jobs" --target z32misc_bench
program=$build/bin/z32misc_bench
if [ ! -x "$program" ]; then
  echo "z32misc_bench was not built (is Google Benchmark installed?)" >&2
  exit 1
fi

echo "cores: $jobs; load before the run: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
"$program" --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
  --benchmark_out="$build/bench.json" --benchmark_out_format=json "$@"

python=${PYTHON:-}
if [ -z "$python" ]; then
  for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null 2>&1; then
      [ -n "$python" ] || python=$candidate
      if "$candidate" -c "import PIL" 2>/dev/null; then
        python=$candidate
        break
      fi
    fi
  done
fi

results="$build/bench.json"
if [ -n "$python" ]; then
  if "$python" "$here/pillow_resize.py" >"$build/pillow.json"; then
    results="$results $build/pillow.json"
  fi
  echo
  echo "Ratios: our time / theirs, same run (below 1: we are faster)"
  # shellcheck disable=SC2086
  "$python" "$here/ratios.py" $results
else
  echo "python3 not found: ratios not printed; raw results in $build/bench.json" >&2
fi

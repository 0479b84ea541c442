#!/bin/sh
# Builds the native Release tree with the benchmarks and runs them pinned to one core: every row
# with the library's best instruction set, our rows again with each smaller set, and Pillow's
# rows; then the thread-count rows, one process per count pinned to that many cores. Prints the
# tables of medians and ratios and draws one chart per family.
#
# usage: bench/run.sh [--quick] [--filter REGEX] [--no-isa] [--no-threads] [--no-interleaved]
#                     [--wine] [--cpu N] [--install] [-- BENCHMARK-ARGS...]
#   --quick         3 repetitions of at least 0.03 s each instead of 5 of 0.1 s
#   --filter REGEX  only rows whose name matches, e.g. 'bilinear/24' or 'convert/.*/4Mpx'
#   --no-isa        skip the runs with instruction sets turned off
#   --no-threads    skip the thread-count rows (three rounds of one process per contender and
#                   count, one round with --quick)
#   --no-interleaved  skip the interleaved rounds of the scaling cases (one call per contender
#                   per round, 31 rounds, 11 with --quick)
#   --wine          also time our rows with the plain timer, natively and as the 32-bit DLL under
#                   Wine (builds the Windows tree build/bench-windows-i686, or WIN_BUILD_DIR;
#                   needs g++-mingw-w64-i686, wine and wine32)
#   --cpu N         the core to pin to (default: BENCH_CPU, else the core that was idlest over
#                   the second before the run); the thread-count runs take the last cores
#   --install       first install the Debian packages below with apt-get (as root)
# BUILD_DIR picks the build tree (default build/bench-native); PYTHON the interpreter for the
# ratios, the charts and the Pillow rows.
#
# Needs, from Debian: cmake, a C++ compiler, libbenchmark-dev, pkg-config, util-linux
# (taskset); for the peers libopencv-dev, libyuv-dev, libswscale-dev, libpixman-1-dev and
# python3-pil; python3-matplotlib for the charts. Missing peers drop their rows, each with a line
# from the configure step.
set -eu
packages="cmake g++ libbenchmark-dev pkg-config util-linux libopencv-dev libyuv-dev
  libswscale-dev libpixman-1-dev python3 python3-pil python3-matplotlib"
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${BUILD_DIR:-$root/build/bench-native}
cpus=$(nproc 2>/dev/null || echo 1)
cpu=${BENCH_CPU:-}
repetitions=5
min_time=0.1
filter=
isa=yes
threads=yes
interleaved=yes
rounds=31
thread_rounds=3
wine=
install=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) repetitions=3 min_time=0.03 rounds=11 thread_rounds=1 ;;
    --filter) filter=$2; shift ;;
    --filter=*) filter=${1#--filter=} ;;
    --no-isa) isa= ;;
    --no-threads) threads= ;;
    --no-interleaved) interleaved= ;;
    --wine) wine=yes ;;
    --install) install=yes ;;
    --cpu) cpu=$2; shift ;;
    -h|--help) sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    --) shift; break ;;
    *) echo "run.sh: unknown argument $1 (see the head of bench/run.sh)" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$install" ]; then
  if [ -n "$wine" ]; then
    packages="$packages g++-mingw-w64-i686 wine wine32:i386 xvfb"
    # wine32 is an i386 package.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q $packages
fi

# Configure quietly, but show what is missing: each absent peer says so in one line.
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
grep -E 'benchmark rows are skipped|benchmarks are not built' "$build/configure.log" || true
jobs=$((cpus < 6 ? cpus : 6))
cmake --build "$build" -j"$jobs" --target z32misc_bench z32misc_timer
program=$build/bin/z32misc_bench
if [ ! -x "$program" ]; then
  echo "z32misc_bench was not built (is Google Benchmark installed?)" >&2
  exit 1
fi

# The idlest core over one second, from the kernel's per-core counters: on a shared machine
# another run may well hold the last core.
idlest_core() {
  sample() { grep '^cpu[0-9]' /proc/stat | awk '{ print substr($1, 4), $5 + $6 }'; }
  before=$(sample)
  sleep 1
  sample | awk -v before="$before" '
    BEGIN { n = split(before, b, "\n"); for (i = 1; i <= n; i++) { split(b[i], f, " "); idle[f[1]] = f[2] } }
    { d = $2 - idle[$1]; if (best == "" || d > most) { best = $1; most = d } }
    END { print best }'
}
if [ -z "$cpu" ]; then
  cpu=$(idlest_core 2>/dev/null || true)
  [ -n "$cpu" ] || cpu=$((cpus - 1))
fi

pin=
if command -v taskset >/dev/null 2>&1; then
  pin="taskset -c $cpu"
else
  echo "taskset not found (util-linux): the runs are not pinned to a core" >&2
fi

echo "pinned to core $cpu of $cpus; load before the run: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
# run PIN OUT [ARGS...]: one pass of the benchmark program under the command PIN (a taskset
# command, or empty), writing every repetition to OUT; medians are taken later.
run() {
  run_pin=$1
  out=$2
  shift 2
  # shellcheck disable=SC2086
  $run_pin "$program" --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
    --benchmark_display_aggregates_only=true --benchmark_filter="$filter" \
    --benchmark_out="$out" --benchmark_out_format=json "$@"
}
run "$pin" "$build/bench.json" "$@"

# The scaling cases once more in rounds: each round calls every contender once, in an order that
# turns from round to round, on the same buffers, and times each call alone. A row of the run
# above repeats one call back to back, which keeps the source, the destination and our working
# memory warm in the caches; a caller who scales a picture once pays for them cold.
if [ -n "$interleaved" ]; then
  echo
  echo "scaling cases interleaved, $rounds rounds"
  $pin "$program" --interleaved="$rounds" --filter="$filter" >"$build/bench-interleaved.json"
fi

# Our rows once more per level below the best of src/frame/isa_list.h, each kept by turning off
# the set above it (which turns off the sets on that one too). The library reads the variable
# when it is loaded, hence one process per setting. A 64-bit ARM machine has the list's
# Z32_ISA_ARM64 sets, every other one the Z32_ISA ones.
ours_args=
if [ -n "$isa" ]; then
  case "$(uname -m)" in
    aarch64 | arm64) isa_entry=Z32_ISA_ARM64 ;;
    *) isa_entry=Z32_ISA ;;
  esac
  isa_names=$(sed -n "s/^$isa_entry( *[A-Za-z0-9]*, *\([A-Z0-9]*\),.*/\1/p" "$root/src/frame/isa_list.h")
  settings=
  below=C
  for name in $isa_names; do
    settings="$settings $name:$below"
    below=$name
  done
  for setting in $settings; do
    disable=${setting%%:*}
    label=${setting#*:}
    echo
    echo "our rows with Z32MISC_CPU_DISABLE=$disable ($label)"
    (
      export Z32MISC_CPU_DISABLE="$disable"
      run "$pin" "$build/bench-$label.json" --only=ours "$@"
    )
    ours_args="$ours_args --ours $label=$build/bench-$label.json"
  done
fi

# The plain timer natively and under Wine: the same cases, the same timing loop, so that the
# DLL's figures compare with the native library's.
if [ -n "$wine" ]; then
  winbuild=${WIN_BUILD_DIR:-$root/build/bench-windows-i686}
  cmake -S "$root" -B "$winbuild" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$winbuild" -j"$jobs" --target z32misc_timer
  for target in native wine; do
    echo
    echo "our rows with the plain timer, $target"
    if [ $target = native ]; then
      timer="$build/bin/z32misc_timer"
    else
      timer="$winbuild/wine-run.sh $winbuild/bin/z32misc_timer.exe"
    fi
    # shellcheck disable=SC2086
    $pin $timer --filter="$filter" --repetitions="$repetitions" --min_time="$min_time" \
      >"$build/timer-$target.json"
  done
  "$winbuild/wine-run.sh" --stop
  ours_args="$ours_args --ours timer=$build/timer-native.json --ours wine=$build/timer-wine.json"
fi

# Thread-count rows: ours with Z32MISC_THREADS at each count (read at load, so one process per
# count) beside OpenCV and a copy on as many threads, pinned to the last that many cores; then
# OpenCV at its own default, unpinned. Each contender has processes of its own, so that none
# runs after another in the same process (whatever one leaves behind on the thread or in the
# heap, the next would meet), and the rounds turn the order of the counts' contenders, so that
# a busy stretch of the machine falls on all of them alike; the medians pool the rounds.
thread_results=
if [ -n "$threads" ]; then
  counts=
  for n in 1 2 4 8 "$cpus"; do
    [ "$n" -le "$cpus" ] || continue
    case " $counts " in *" $n "*) continue ;; esac
    counts="$counts $n"
  done
  # Ours, the copy floor, and every threaded peer together.
  whos="ours memcpy peers"
  round=1
  while [ "$round" -le "$thread_rounds" ]; do
    for n in $counts default; do
      # This round's turn of the contenders.
      order=$(echo $whos | awk -v r="$round" '{ for (i = 0; i < NF; i++) printf "%s ", $((i + r - 1) % NF + 1) }')
      for who in $order; do
        case $who in
          peers) who_regex='(?!ours$|memcpy$).*' ;;
          *) who_regex=$who ;;
        esac
        [ "$n" != default ] || [ "$who" = peers ] || continue
        out="$build/bench-threads-$n-$who-$round.json"
        echo
        if [ "$n" = default ]; then
          echo "thread-count rows, round $round of $thread_rounds: OpenCV's default, unpinned"
          run "" "$out" --threads="$n" --who="$who_regex" "$@"
        else
          echo "thread-count rows, round $round of $thread_rounds: $who, $n threads on cores $((cpus - n))-$((cpus - 1))"
          (
            export Z32MISC_THREADS="$n"
            run "${pin:+taskset -c $((cpus - n))-$((cpus - 1))}" "$out" --threads="$n" \
              --who="$who_regex" "$@"
          )
        fi
        thread_results="$thread_results $out"
      done
    done
    round=$((round + 1))
  done
fi

# The first python3 that has Pillow and matplotlib, else one with Pillow, else any.
python=${PYTHON:-}
for modules in "PIL, matplotlib" PIL sys; do
  [ -z "$python" ] || break
  for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c "import $modules" 2>/dev/null; then
      python=$candidate
      break
    fi
  done
done
if [ -z "$python" ]; then
  echo "python3 not found: no Pillow rows, ratios or charts; raw results in $build/bench.json" >&2
  exit 0
fi

results="$build/bench.json"
echo
echo "Pillow's rows"
# shellcheck disable=SC2086
if $pin "$python" "$here/pillow_resize.py" --filter="$filter" --repetitions="$repetitions" \
  --min-time="$min_time" >"$build/pillow.json"; then
  results="$results $build/pillow.json"
fi
echo
# shellcheck disable=SC2086
status=0
"$python" "$here/ratios.py" $ours_args --summary "$build/bench-summary.json" --chart "$build" \
  $results $thread_results || status=$?
if [ -n "$interleaved" ]; then
  echo
  echo "Interleaved: one call per contender per round, each timed alone, medians over the rounds"
  "$python" "$here/ratios.py" --summary "$build/bench-interleaved-summary.json" \
    "$build/bench-interleaved.json" || status=$?
fi
exit $status

#!/bin/bash
# Runs every libFuzzer target (or those named) for a given time and prints, per target, the
# executions, the coverage reached and the findings; exits non-zero when anything was found.
#
#   fuzz/run.sh [-t SECONDS] [-j JOBS] [-l ROWS] [-T THREADS] [-b BUILD_DIR] [-o OUT_DIR]
#               [TARGET...]
#
#   -t  seconds per target (default 20, or $Z32_FUZZ_SECONDS)
#   -j  parallel fuzzing processes per target (default 1); executions are summed over them
#   -l  the library's rows: C or a set of src/frame/isa_list.h (default: the best this processor
#       has), set through Z32MISC_CPU_DISABLE; a level the processor lacks runs the best below
#   -T  Z32MISC_THREADS for the targets (default 4, so that large calls share their rows out;
#       1 keeps every call on its caller's thread)
#   -b  the build tree of the fuzz preset (default build/fuzz)
#   -o  where corpora, logs and findings go (default BUILD_DIR/fuzz-run); a corpus grown here
#       is kept and started from on the next run
#
# Targets are named by family, each BUILD_DIR/bin/<family>_fuzzer; without names every one
# built runs. The seed corpus in fuzz/corpus/ is only read. The resample target checks each
# call against a process of its own with the C rows on one thread, whatever -l and -T say.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${Z32_FUZZ_SECONDS:-20}"
jobs=1
level=""
threads=4
build="$root/build/fuzz"
out=""
while getopts "t:j:l:T:b:o:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    l) level="$OPTARG" ;;
    T) threads="$OPTARG" ;;
    b) build="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) sed -n '5,22p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -n "$out" ] || out="$build/fuzz-run"
mkdir -p "$out" && out="$(cd "$out" && pwd)"
build="$(cd "$build" 2>/dev/null && pwd || echo "$build")"
case "$seconds$jobs$threads" in
  *[!0-9]*) echo "run.sh: -t, -j and -T take whole numbers" >&2; exit 2 ;;
esac

# A level of rows is kept by turning off the set just above it in src/frame/isa_list.h, which
# turns off every set on it too; the best level turns nothing off. A name the variable takes
# besides the sets' (SSE41) keeps the rows left when it is turned off.
# A 64-bit ARM machine has the list's Z32_ISA_ARM64 sets, every other one the Z32_ISA ones.
isa_list="$root/src/frame/isa_list.h"
case "$(uname -m)" in
  aarch64 | arm64) isa_entry=Z32_ISA_ARM64 ;;
  *) isa_entry=Z32_ISA ;;
esac
mapfile -t isa_ids < <(sed -n "s/^$isa_entry( *\([A-Za-z0-9]*\), *\([A-Z0-9]*\),.*/\1/p" "$isa_list")
mapfile -t isa_names < <(sed -n "s/^$isa_entry( *\([A-Za-z0-9]*\), *\([A-Z0-9]*\),.*/\2/p" "$isa_list")
levels=(C "${isa_names[@]}")
wanted="$(tr '[:lower:]' '[:upper:]' <<<"$level")"
while read -r alias id; do
  [ "$wanted" = "$alias" ] || continue
  for i in "${!isa_ids[@]}"; do
    [ "${isa_ids[$i]}" = "$id" ] && wanted=${levels[$i]}
  done
done < <(sed -n 's/^Z32_ISA_ALIAS( *\([A-Z0-9]*\), *\([A-Za-z0-9]*\)).*/\1 \2/p' "$isa_list")
unset Z32MISC_CPU_DISABLE
found=
for i in "${!levels[@]}"; do
  if [ "$wanted" = "${levels[$i]}" ] || { [ -z "$wanted" ] && [ "$i" -eq "${#isa_names[@]}" ]; }; then
    found=1
    [ "$i" -lt "${#isa_names[@]}" ] && export Z32MISC_CPU_DISABLE="${isa_names[$i]}"
  fi
done
if [ -z "$found" ]; then
  echo "run.sh: -l takes ${levels[*]} (or a name Z32MISC_CPU_DISABLE takes besides)" >&2
  exit 2
fi
export Z32MISC_THREADS="$threads"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$build"/bin/*_fuzzer; do
    [ -x "$bin" ] && targets+=("$(basename "$bin" _fuzzer)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run.sh: no fuzz targets in $build/bin (cmake --preset fuzz && cmake --build build/fuzz)" >&2
  exit 2
fi

# Sums a libFuzzer statistic over the logs of one target.
stat_sum() {
  grep -h "^stat::$1:" "${@:2}" 2>/dev/null | awk '{s += $2} END {print s + 0}'
}

# The last coverage line any log printed: "cov: N ft: M corp: C/B".
last_cov() {
  local best=0 ft=0 corp=0 line
  for log in "$@"; do
    line=$(grep -E "^#[0-9]+.*cov: " "$log" 2>/dev/null | tail -n 1)
    [ -n "$line" ] || continue
    local c f k
    c=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<<"$line")
    f=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<<"$line")
    k=$(sed -E 's/.*corp: ([0-9]+).*/\1/' <<<"$line")
    [ "$c" -gt "$best" ] && best=$c && ft=$f
    [ "$k" -gt "$corp" ] && corp=$k
  done
  echo "$best $ft $corp"
}

found=0
rows=()
for t in "${targets[@]}"; do
  bin="$build/bin/${t}_fuzzer"
  seeds="$root/fuzz/corpus/$t"
  if [ ! -x "$bin" ]; then
    echo "run.sh: no target $bin" >&2
    found=1
    continue
  fi
  corpus="$out/corpus/$t"
  findings="$out/findings/$t"
  logs="$out/logs/$t"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*.log
  echo "==> $t: ${seconds} s x $jobs, rows ${level:-best}, threads $threads"
  start=$(date +%s)
  args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=2560
        -artifact_prefix="$findings/" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if [ "$jobs" -gt 1 ]; then
    # Each job is a process of its own, writing fuzz-N.log in the current directory.
    (cd "$logs" && "$bin" -jobs="$jobs" -workers="$jobs" "${args[@]}" >/dev/null 2>&1)
  else
    "$bin" "${args[@]}" >"$logs/fuzz-0.log" 2>&1
  fi
  rc=$?
  # A run that a finding ended may leave scratch files; the target sweeps those of processes
  # that are gone when it starts, here on one empty input.
  if [ "$rc" -ne 0 ]; then
    mkdir -p "$out/empty"
    env -u Z32_FUZZ_TEST_DEATH "$bin" -runs=1 "$out/empty" >/dev/null 2>&1
  fi
  took=$(($(date +%s) - start))
  execs=$(stat_sum number_of_executed_units "$logs"/*.log)
  read -r cov ft corp <<<"$(last_cov "$logs"/*.log)"
  n=$(find "$findings" -type f | wc -l)
  if [ "$n" -gt 0 ] || [ "$rc" -ne 0 ]; then
    found=1
    grep -h -m 3 -E "fuzz check failed|ERROR: |SUMMARY: " "$logs"/*.log >&2
  fi
  rows+=("$(printf '%-9s %6s %12s %10s %6s %7s %7s %8s' "$t" "$took" "$execs" \
           "$((execs / (took > 0 ? took : 1)))" "$cov" "$ft" "$corp" "$n")")
done

printf '%-9s %6s %12s %10s %6s %7s %7s %8s\n' target seconds executions "exec/s" cov features \
  corpus findings
printf '%s\n' "${rows[@]}"
[ "$found" -eq 0 ] || echo "run.sh: findings (or a failed run) under $out/findings" >&2
exit $found

#!/bin/bash
# Runs every libFuzzer target (or those named) for a given time and prints, per target, the
# executions, the coverage reached and the findings; exits non-zero when anything was found.
#
#   fuzz/run.sh [-t SECONDS] [-j JOBS] [-b BUILD_DIR] [-o OUT_DIR] [TARGET...]
#
#   -t  seconds per target (default 20, or $Z32_FUZZ_SECONDS)
#   -j  parallel fuzzing processes per target (default 1); executions are summed over them
#   -b  the build tree of the fuzz preset (default build/fuzz)
#   -o  where corpora, logs and findings go (default BUILD_DIR/fuzz-run); a corpus grown here
#       is kept and started from on the next run
#
# Targets are named by family: mem, resample, palette, errors, host, bmp, png, tool. The seed
# corpus in fuzz/corpus/ is only read.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${Z32_FUZZ_SECONDS:-20}"
jobs=1
build="$root/build/fuzz"
out=""
while getopts "t:j:b:o:" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    b) build="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) sed -n '5,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ -n "$out" ] || out="$build/fuzz-run"
mkdir -p "$out" && out="$(cd "$out" && pwd)"
build="$(cd "$build" 2>/dev/null && pwd || echo "$build")"
case "$seconds$jobs" in
  *[!0-9]*) echo "run.sh: -t and -j take whole numbers" >&2; exit 2 ;;
esac

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in mem resample palette errors host bmp png tool; do
    [ -x "$build/bin/${t}_fuzzer" ] && targets+=("$t")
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
  echo "==> $t: ${seconds} s x $jobs"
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

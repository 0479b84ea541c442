#!/bin/bash
# Shows that no fuzz target leaves anything behind when an input ends its process: a failed
# check removes the target's scratch at once; after an abort or a SIGKILL (as a sanitizer
# report, a timeout or the kernel ends it) the next run of the target removes it, and leaves
# the scratch of a process still running alone; the resample target's reference process ends
# with it.
#
#   fuzz/scratch_test.sh BIN_DIR SUFFIX SEED_DIR
#
# Runs BIN_DIR/<target>SUFFIX (_replay or _fuzzer, which take an input file alike) with a
# temporary directory of its own; SEED_DIR is fuzz/corpus. Natively only.
set -uo pipefail

bin="$(cd "$1" && pwd)" || exit 2
suffix="$2"
seeds="$(cd "$3" && pwd)" || exit 2
base="$(mktemp -d)" || exit 2
trap 'rm -rf "$base"' EXIT
scratch="$base/tmp"
work="$base/work"  # libFuzzer writes its crash files into the current directory
mkdir -p "$scratch" "$work"
cd "$work" || exit 2
failures=0

fail() {
  echo "scratch_test: $*" >&2
  failures=$((failures + 1))
}

# Runs a target in the test's temporary directory; the mark finds its processes afterwards.
# A subshell of its own, so that a run killed by a signal is this test's news, not the shell's.
run() {
  (
    env TMPDIR="$scratch" Z32_FUZZ_SCRATCH_MARK="$base" "$@" >"$base/log" 2>&1
    exit $?
  ) 2>/dev/null
}

leftovers() {
  find "$scratch" -mindepth 1 -maxdepth 1 -name "$1*" | wc -l
}

# Processes still running that a run of this test started.
marked_processes() {
  grep -lsxzF "Z32_FUZZ_SCRATCH_MARK=$base" /proc/[0-9]*/environ | wc -l
}

wait_for_no_marked_process() {
  local i
  for i in $(seq 50); do
    [ "$(marked_processes)" -eq 0 ] && return 0
    sleep 0.1
  done
  return 1
}

# target, scratch prefix, a seed that reaches the point where the target dies when asked.
cases=(
  "host z32host- $seeds/host/$(ls "$seeds/host" | head -n 1)"
  "bmp z32bmp- $seeds/bmp/$(ls "$seeds/bmp" | head -n 1)"
  "resample z32resample- $seeds/resample/gray_bilinear_up"
  "tool z32tool- $seeds/tool/scale_up_bmp_rgb24"
)
# The PNG, JPEG and TIFF targets exist where the tool is built with their libraries.
for format in png jpeg tiff; do
  if [ -x "$bin/$format$suffix" ]; then
    cases+=("$format z32tool- $seeds/$format/$(ls "$seeds/$format" | head -n 1)")
  fi
done

for entry in "${cases[@]}"; do
  read -r target prefix seed <<<"$entry"
  program="$bin/$target$suffix"
  if [ ! -x "$program" ]; then
    fail "$program is missing"
    continue
  fi
  # Scratch of a process that is still running (this shell) is left alone.
  mkdir -p "$scratch/$prefix$$-kept"
  for death in check abort kill; do
    # Threads and a level other than the reference's make the resample target ask its
    # reference process.
    run Z32MISC_THREADS=4 Z32_FUZZ_TEST_DEATH="$death" "$program" "$seed"
    rc=$?
    case "$death" in
      check) grep -q "fuzz check failed: Z32_FUZZ_TEST_DEATH" "$base/log" ;;
      abort) [ "$rc" -eq 134 ] || grep -q "deadly signal" "$base/log" ;;
      kill) [ "$rc" -eq 137 ] ;;
    esac || fail "$target: Z32_FUZZ_TEST_DEATH=$death did not end the run there (exit $rc)"
    wait_for_no_marked_process || fail "$target: a process outlived the $death"
    left=$(($(leftovers "$prefix") - 1))
    if [ "$death" = check ] && [ "$left" -ne 0 ]; then
      fail "$target: a failed check left $left scratch entries"
    fi
    # Only targets with scratch of their own leave any after an abort or a kill.
    if [ "$target" != resample ] && [ "$death" != check ] && [ "$left" -lt 1 ]; then
      fail "$target: the $death left no scratch, so the sweep is not shown"
    fi
    if ! run "$program" "$seed"; then
      fail "$target: the run after the $death failed"
      tail -n 5 "$base/log" >&2
    fi
    left=$(($(leftovers "$prefix") - 1))
    [ "$left" -eq 0 ] || fail "$target: $left scratch entries left after the $death and a new run"
    [ -d "$scratch/$prefix$$-kept" ] || fail "$target: the scratch of a running process was removed"
    wait_for_no_marked_process || fail "$target: a process outlived a normal run"
  done
  rm -rf "${scratch:?}/$prefix$$-kept"
done

[ "$failures" -eq 0 ] && echo "scratch_test: nothing left behind by ${#cases[@]} targets"
[ "$failures" -eq 0 ]

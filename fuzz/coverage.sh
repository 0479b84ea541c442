#!/bin/bash
# Replays the fuzz corpora under a clang source-based coverage build and prints how often each
# of the library's exports was entered, per target, then the library's line coverage.
#
#   fuzz/coverage.sh [-b BUILD_DIR] [-c CORPUS_DIR]
#
#   -b  the coverage build tree (default build/fuzz-cov; made when missing)
#   -c  a folder with one corpus folder per target, as fuzz/run.sh leaves them (default
#       build/fuzz/fuzz-run/corpus); the seeds in fuzz/corpus/ are replayed as well
#
# Exits non-zero when an export is entered by no target.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/fuzz-cov"
corpora="$root/build/fuzz/fuzz-run/corpus"
while getopts "b:c:" opt; do
  case "$opt" in
    b) build="$OPTARG" ;;
    c) corpora="$OPTARG" ;;
    *) sed -n '5,10p' "$0" >&2; exit 2 ;;
  esac
done

# The LLVM tools that go with the clang in use (Debian names them with their version).
tool() {
  local name="$1" v
  command -v "$name" >/dev/null 2>&1 && { echo "$name"; return; }
  for v in 19 18 17 16 15 14; do
    command -v "$name-$v" >/dev/null 2>&1 && { echo "$name-$v"; return; }
  done
  echo "coverage.sh: $name not found" >&2
  exit 2
}
profdata="$(tool llvm-profdata)"
cov="$(tool llvm-cov)"

targets=(mem resample palette errors host)
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DBUILD_TESTING=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_replay}" >/dev/null || exit 1

library="$build/lib/libz32misc.so"
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
for t in "${targets[@]}"; do
  inputs=("$root/fuzz/corpus/$t")
  [ -d "$corpora/$t" ] && [ -n "$(ls -A "$corpora/$t")" ] && inputs+=("$corpora/$t")
  LLVM_PROFILE_FILE="$profiles/$t-%p.profraw" "$build/bin/${t}_replay" "${inputs[@]}" \
    >"$profiles/$t.log" 2>&1 || { echo "coverage.sh: $t replay failed" >&2; tail -n 5 "$profiles/$t.log" >&2; exit 1; }
  "$profdata" merge -sparse -o "$profiles/$t.profdata" "$profiles/$t"-*.profraw || exit 1
  printf '%s: %s inputs\n' "$t" "$(tail -n 1 "$profiles/$t.log" | awk '{print $1}')"
done
"$profdata" merge -sparse -o "$profiles/all.profdata" "$profiles"/*.profraw || exit 1

# Entry counts of every function of one profile: "name count" lines.
counts() {
  "$profdata" show -all-functions -counts "$1" |
    awk '/^  [^ ].*:$/ {name = $1; sub(/:$/, "", name)} /Function count:/ {print name, $3}'
}
for t in "${targets[@]}"; do counts "$profiles/$t.profdata" >"$profiles/$t.counts"; done

exports=$(grep -E '@[0-9]+' "$root/src/frame/z32misc.def" | awk '{print $1}')
printf '%-26s' export
printf '%12s' "${targets[@]}"
printf '\n'
missing=0
for e in $exports; do
  printf '%-26s' "$e"
  total=0
  for t in "${targets[@]}"; do
    n=$(awk -v e="$e" '$1 == e {s += $2} END {print s + 0}' "$profiles/$t.counts")
    total=$((total + n))
    printf '%12s' "$n"
  done
  printf '\n'
  [ "$total" -gt 0 ] || missing=$((missing + 1))
done
echo
"$cov" report "$library" -instr-profile="$profiles/all.profdata" "$root/src" | tail -n 1 |
  awk '{printf "library, all targets: regions %s, functions %s, lines %s, branches %s\n", $4, $7, $10, $13}'
if [ "$missing" -gt 0 ]; then
  echo "coverage.sh: $missing export(s) entered by no target" >&2
  exit 1
fi

#!/bin/bash
# Installs what the build and the tests need (Debian 12), then configures, builds and tests each
# build from its CMake preset (CMakePresets.json): the native library (Release with GCC and with
# clang; Debug with AddressSanitizer and UndefinedBehaviorSanitizer; RelWithDebInfo with
# ThreadSanitizer), the 32- and 64-bit Windows DLLs under Wine, the 64-bit ARM Linux library
# under qemu-user, and the fuzz targets (clang, libFuzzer) for a short bounded time.
#
#   scripts/test-all.sh            every build in the list below
#   scripts/test-all.sh native     only the named builds (fuzz runs each target for
#                                  Z32_FUZZ_SECONDS, 20 s unless set)
#
# Runs as root or as a user with sudo. A second run installs nothing and rebuilds only what
# changed. Exits non-zero when an install, a build or a test fails.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
export DEBIAN_FRONTEND=noninteractive

packages=(cmake make g++ clang g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine wine32:i386
          wine64 xvfb xauth g++-aarch64-linux-gnu qemu-user-static googletest libgtest-dev python3
          python3-pil python3-numpy python3-pytest pkg-config dpkg-dev file libpng-dev libjpeg-dev
          libtiff-dev libclang-rt-14-dev lintian libx11-dev libglib2.0-dev gdb imagemagick pngcheck
          libjpeg-turbo-progs)

# The builds, in the order they run; each is a configure, build and test preset of that name whose
# tree is build/NAME, or, when a function of its name is defined below, that function's steps. A
# new build is one more line here.
builds=(
  native
  native-asan
  native-tsan
  native-clang
  windows-i686
  windows-x86_64
  linux-aarch64
  fuzz
)

log() { printf '==> %s\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "test-all.sh: need root or sudo to run: $*" >&2
    return 1
  fi
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    log "not a Debian system: installing nothing, using what is there"
    return 0
  fi
  local missing=() p
  for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    log "all packages present"
    return 0
  fi
  log "installing: ${missing[*]}"
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386 || return 1
  fi
  as_root apt-get update -q || return 1
  as_root apt-get install -y -q "${missing[@]}" || return 1
}

# build NAME: configure, build and test one preset, whose tree is build/NAME.
build() {
  local name="$1"
  local dir="$root/build/$name"
  log "$name: configure"
  (cd "$root" && cmake --preset "$name") || return 1
  log "$name: build"
  (cd "$root" && cmake --build --preset "$name" -j "$jobs") || return 1
  if [ -x "$dir/wine-run.sh" ]; then
    # The prefix is made once, before tests start in parallel; it is stopped again after them.
    log "$name: start the Wine session"
    "$dir/wine-run.sh" --start || return 1
  fi
  log "$name: test"
  local rc=0
  # A Windows test fails at its first failure. wine-run.sh runs a test program once more only when
  # Wine ended it before its code started (status 1, nothing written, no start marker) or crashed
  # it after its code ended (SIGSEGV after the marker's end line), and says so in the test's
  # output; such tests are named in the result.
  (cd "$root" && ctest --preset "$name" -j "$jobs") || rc=1
  if [ -x "$dir/wine-run.sh" ]; then
    "$dir/wine-run.sh" --stop
    local retried
    retried="$(retried_tests "$dir")"
    if [ -n "$retried" ]; then
      build_note=" (retried once: $retried)"
      log "$name: retried once after Wine ended them outside their code: $retried"
    fi
  fi
  return $rc
}

# retried_tests DIR: the tests of the last ctest run in DIR whose output has wine-run.sh's note of
# a second run, by name, comma-separated.
retried_tests() {
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
       /^wine-run\.sh: retried once: / && !(name in seen) { seen[name]; names[n++] = name }
       END { for (i = 0; i < n; i++) printf "%s%s", (i ? ", " : ""), names[i] }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null
}

# fuzz: builds the libFuzzer targets from their preset and runs each for Z32_FUZZ_SECONDS (20 s)
# with the best rows and threads allowed; then the mem target on the C rows and the resample
# target on the SSE2 rows (it checks every call against the C rows on one thread), and the test
# that no target leaves scratch behind when an input ends its run.
fuzz() {
  local seconds="${Z32_FUZZ_SECONDS:-20}" rc=0
  log "fuzz: configure"
  (cd "$root" && cmake --preset fuzz) || return 1
  log "fuzz: build"
  (cd "$root" && cmake --build --preset fuzz -j "$jobs") || return 1
  log "fuzz: run each target for $seconds s"
  "$root/fuzz/run.sh" -t "$seconds" -b "$root/build/fuzz" || rc=1
  log "fuzz: mem on the C rows, resample on the SSE2 rows, $seconds s each"
  "$root/fuzz/run.sh" -t "$seconds" -l C -b "$root/build/fuzz" mem || rc=1
  "$root/fuzz/run.sh" -t "$seconds" -l SSE2 -b "$root/build/fuzz" resample || rc=1
  log "fuzz: scratch left behind"
  "$root/fuzz/scratch_test.sh" "$root/build/fuzz/bin" _fuzzer "$root/fuzz/corpus" || rc=1
  return $rc
}

run_named() {
  local known
  for known in "${builds[@]}"; do
    if [ "$1" = "$known" ]; then
      if declare -F "$1" >/dev/null; then "$1"; else build "$1"; fi
      return
    fi
  done
  echo "test-all.sh: unknown build '$1' (${builds[*]})" >&2
  return 1
}

start=$(date +%s)
if ! install_missing; then
  echo "test-all.sh: installing packages failed" >&2
  exit 1
fi

names=("$@")
[ ${#names[@]} -eq 0 ] && names=("${builds[@]}")
results=()
failed=0
for name in "${names[@]}"; do
  # Set by build(): the tests run a second time, which a passed build names too.
  build_note=""
  build_start=$(date +%s)
  if run_named "$name"; then
    outcome=passed
  else
    outcome=FAILED
    failed=1
  fi
  results+=("$name: $outcome in $(($(date +%s) - build_start)) s$build_note")
done

log "summary ($(($(date +%s) - start)) s)"
printf '    %s\n' "${results[@]}"
exit $failed

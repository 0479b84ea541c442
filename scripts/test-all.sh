#!/bin/bash
# Installs what the build and the tests need (Debian 12), then builds and runs every test on
# both targets: the native library (Release; Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer; RelWithDebInfo with ThreadSanitizer), the 32-bit Windows DLL
# under Wine, and the fuzz targets (clang, libFuzzer) for a short bounded time.
#
#   scripts/test-all.sh            everything
#   scripts/test-all.sh native     only the named builds: native, native-asan, native-tsan,
#                                  windows-i686, fuzz (each fuzz target for Z32_FUZZ_SECONDS,
#                                  20 s unless set)
#
# Runs as root or as a user with sudo. A second run installs nothing and rebuilds only what
# changed. Exits non-zero when an install, a build or a test fails.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
export DEBIAN_FRONTEND=noninteractive

packages=(cmake make g++ g++-mingw-w64-i686 wine wine32:i386 xvfb xauth googletest libgtest-dev
          python3 python3-pil python3-numpy python3-pytest pkg-config dpkg-dev file
          libpng-dev clang libclang-rt-14-dev)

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

# build NAME CMAKE-ARGS...: configure, build and test one build tree under build/NAME.
build() {
  local name="$1"
  shift
  local dir="$root/build/$name"
  log "$name: configure"
  cmake -S "$root" -B "$dir" "$@" || return 1
  log "$name: build"
  cmake --build "$dir" -j "$jobs" || return 1
  if [ -x "$dir/wine-run.sh" ]; then
    # The prefix is made once, before tests start in parallel; it is stopped again after them.
    log "$name: start the Wine session"
    "$dir/wine-run.sh" --start || return 1
  fi
  log "$name: test"
  local rc=0
  local retry=()
  # Wine now and then crashes a test program as it exits, after its tests have passed; a
  # Windows test that fails is run once more, and one that fails twice fails the build.
  [ -x "$dir/wine-run.sh" ] && retry=(--repeat until-pass:2)
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${retry[@]}" || rc=1
  if [ -x "$dir/wine-run.sh" ]; then
    "$dir/wine-run.sh" --stop
  fi
  return $rc
}

# fuzz: builds the libFuzzer targets with clang and runs each for Z32_FUZZ_SECONDS (20 s).
fuzz() {
  local dir="$root/build/fuzz"
  log "fuzz: configure"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DZ32_FUZZ=ON -DBUILD_TESTING=OFF || return 1
  log "fuzz: build"
  cmake --build "$dir" -j "$jobs" || return 1
  log "fuzz: run each target for ${Z32_FUZZ_SECONDS:-20} s"
  "$root/fuzz/run.sh" -t "${Z32_FUZZ_SECONDS:-20}" -b "$dir"
}

run_named() {
  case "$1" in
    native) build native -DCMAKE_BUILD_TYPE=Release ;;
    native-asan) build native-asan -DCMAKE_BUILD_TYPE=Debug -DZ32_SANITIZE=ON ;;
    native-tsan) build native-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ32_SANITIZE_THREAD=ON ;;
    fuzz) fuzz ;;
    windows-i686)
      build windows-i686 -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake"
      ;;
    *)
      echo "test-all.sh: unknown build '$1' (native, native-asan, native-tsan, windows-i686, fuzz)" >&2
      return 1
      ;;
  esac
}

start=$(date +%s)
if ! install_missing; then
  echo "test-all.sh: installing packages failed" >&2
  exit 1
fi

names=("$@")
[ ${#names[@]} -eq 0 ] && names=(native native-asan native-tsan windows-i686 fuzz)
results=()
failed=0
for name in "${names[@]}"; do
  if run_named "$name"; then
    results+=("$name: passed")
  else
    results+=("$name: FAILED")
    failed=1
  fi
done

log "summary ($(($(date +%s) - start)) s)"
printf '    %s\n' "${results[@]}"
exit $failed

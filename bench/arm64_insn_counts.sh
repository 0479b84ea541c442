#!/bin/bash
# Lists the innermost loops of row kernels in the 64-bit ARM build, from the disassembly of their
# objects: for every function whose name matches, each loop that holds no other loop, with its
# instructions, loads and stores, one pass round it. Dividing by what one pass makes (pixels or
# bytes, read off the source) gives instructions per output pixel without an ARM machine.
#
#   bench/arm64_insn_counts.sh [-b BUILD_DIR] [REGEX]
#
#   -b     the tree of the linux-aarch64 preset (default build/linux-aarch64)
#   REGEX  the functions, by their demangled names (default: every row, _C and _NEON)
#
# A loop is a backward branch within one function and the instructions from its target to it.
# Calls out of a loop (the C rows' memcpy, a byte-by-byte gather) are counted as one
# instruction; a loop whose pass the compiler unrolled shows the unrolled pass.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/linux-aarch64"
while getopts "b:" opt; do
  case "$opt" in
    b) build=$OPTARG ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
regex=${1:-Row_(C|NEON)\\(}
objdump=${OBJDUMP:-aarch64-linux-gnu-objdump}
objects=$(find "$build/src/CMakeFiles/z32misc_core.dir" -name '*_rows_*.cc.o' | sort)
if [ -z "$objects" ]; then
  echo "arm64_insn_counts.sh: no row objects in $build (cmake --build --preset linux-aarch64)" >&2
  exit 2
fi
printf '%-44s %8s %6s %6s %6s\n' function loop insns loads stores
for object in $objects; do
  "$objdump" -d --no-show-raw-insn -C "$object" | awk -v want="$regex" '
    # A function starts with "<address> <name>:", its instructions are "<address>:\t<op>\t...".
    function hex(s,   i, v) {
      v = 0
      s = tolower(s)
      for (i = 1; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return v
    }
    function flush(   i, j, inner, n, loads, stores) {
      if (fn == "" || fn !~ want) return
      for (i = 0; i < nloops; ++i) {
        inner = 1
        for (j = 0; j < nloops; ++j) {
          if (j != i && lo[j] >= lo[i] && hi[j] <= hi[i] && (lo[j] != lo[i] || hi[j] != hi[i]))
            inner = 0
        }
        if (!inner) continue
        n = loads = stores = 0
        for (a in op) {
          if (a + 0 < lo[i] || a + 0 > hi[i]) continue
          ++n
          if (op[a] ~ /^ld/) ++loads
          if (op[a] ~ /^st/) ++stores
        }
        name = fn
        gsub(/\(anonymous namespace\)::/, "", name)
        sub(/^void /, "", name)
        sub(/^z32::/, "", name)
        sub(/\(.*$/, "", name)
        printf "%-44s %8s %6d %6d %6d\n", substr(name, 1, 44), sprintf("%x", lo[i]), n, loads, stores
      }
    }
    /^[0-9a-f]+ <.*>:$/ {
      flush()
      start = hex($1)
      fn = $0
      sub(/^[0-9a-f]+ </, "", fn)
      sub(/>:$/, "", fn)
      nloops = 0
      delete op
      next
    }
    /^ *[0-9a-f]+:\t/ {
      split($0, f, "\t")
      gsub(/[ :]/, "", f[1])
      address = hex(f[1])
      op[address] = f[2]
      # Branches name their target as an address followed by <symbol+offset>.
      if (f[2] ~ /^(b|b\..*|cbz|cbnz|tbz|tbnz)$/ && match(f[3], /[0-9a-f]+ </)) {
        target = hex(substr(f[3], RSTART, RLENGTH - 2))
        # A branch back into another function is a tail call, not a loop.
        if (target <= address && target >= start) {
          lo[nloops] = target
          hi[nloops] = address
          ++nloops
        }
      }
    }
    END { flush() }'
done

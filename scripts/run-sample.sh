#!/bin/sh
# Builds z32resize natively and scales the bundled sample to twice its size.
# On a Debian machine without a compiler, CMake, libpng, libjpeg or libtiff it installs them
# first (apt-get, with sudo when not run as root). Prints where the scaled picture is.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/sample"
input="$root/samples/sample.bmp"
output="$build/sample-2x.bmp"

# The build tools, and libpng, libjpeg and libtiff with pkg-config so that the tool also reads
# and writes PNG, JPEG and TIFF.
missing=""
for tool in cmake g++ make pkg-config; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if command -v dpkg-query >/dev/null 2>&1; then
  for package in libpng-dev libjpeg-dev libtiff-dev; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = "installed" ] ||
      missing="$missing $package"
  done
fi
if [ -n "$missing" ]; then
  echo "Installing what the build needs:$missing"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y $missing
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" --target z32resize -j "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)"

"$build/bin/z32resize" --method bilinear --scale 2 --force "$input" "$output"
echo
echo "Scaled $input"
echo "    to $output"

#!/usr/bin/env bash
# Installs the Debian packages of the named groups (all of them when none is
# named). Does nothing when they are all there already.
#
#   bash scripts/deps.sh [run] [test] [windows] [package]
#
#   run      the compiler, CMake and the libraries the programs link: enough
#            to build and run the demo (scripts/run.sh)
#   test     the tests, benchmarks and fuzzer on Linux: GoogleTest, Google
#            Benchmark, MPFR, clang, the X server and tools of the end-to-end
#            tests, ImageMagick, the EGL/GLES shader comparison
#   windows  the cross-build for Windows and its tests under Wine
#   package  the Debian package's checks
set -euo pipefail

declare -A groups=(
  [run]="build-essential cmake pkg-config
    libsdl2-dev libsdl2-image-dev libsdl2-gfx-dev libpng-dev libjpeg62-turbo-dev
    libdivide-dev libstb-dev"
  # The fragment-shader comparison needs EGL and GLES headers, Mesa's EGL and
  # its software rasteriser (llvmpipe).
  [test]="clang clang-format libclang-rt-14-dev
    libgtest-dev libbenchmark-dev libmpfr-dev
    xvfb xauth openbox xdotool x11-utils imagemagick
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri"
  [windows]="g++-mingw-w64-x86-64-posix googletest wine wine64 x11-xserver-utils"
  [package]="file lintian desktop-file-utils appstream"
)

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(run test windows package)
packages=()
for g in "${names[@]}"; do
  [ -n "${groups[$g]+set}" ] || {
    echo "deps.sh: no group \"$g\" (groups: run test windows package)" >&2
    exit 2
  }
  read -r -d '' -a list <<<"${groups[$g]}" || true
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# A fresh machine may have no package lists at all.
$sudo apt-get update -qq
echo "Installing: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

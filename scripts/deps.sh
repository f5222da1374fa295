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
#   windows  the cross-build for Windows and its tests under Wine, with the
#            archive's source entries for Highway's source package
#   package  the Debian package's checks
set -euo pipefail

declare -A groups=(
  [run]="build-essential cmake pkg-config
    libsdl2-dev libsdl2-image-dev libsdl2-gfx-dev libpng-dev libjpeg62-turbo-dev
    libhwy-dev libdivide-dev libstb-dev"
  # The fragment-shader comparison needs EGL and GLES headers, Mesa's EGL and
  # its software rasteriser (llvmpipe).
  [test]="clang clang-format libclang-rt-14-dev
    libgtest-dev libbenchmark-dev libmpfr-dev
    xvfb xauth openbox xdotool x11-utils imagemagick
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri"
  # dpkg-dev unpacks Highway's source package for the cross-build (see below).
  [windows]="g++-mingw-w64-x86-64-posix googletest wine wine64 x11-xserver-utils dpkg-dev"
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

# The Windows build compiles Highway's run-time target choice from Debian's
# source package `highway` (cmake/hwysource.cmake fetches it with apt-get
# source), so apt needs the archive's source entries beside its binary ones.
# Only that group touches the system's apt sources.
sources=true
if [[ " ${names[*]} " == *" windows "* ]]; then
  apt-cache showsrc highway >/dev/null 2>&1 || sources=false
fi

[ ${#missing[@]} -eq 0 ] && $sources && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! $sources && ! grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  # The same archive, suites and keys as the binary entries: Debian 12 has
  # them in debian.sources (deb822), older set-ups in sources.list.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo "Adding Debian's source entries: /etc/apt/sources.list.d/debian-src.sources"
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
    echo "Adding Debian's source entries: /etc/apt/sources.list.d/debian-src.list"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  else
    echo "deps.sh: no Debian archive entry found to add deb-src entries beside" >&2
    exit 1
  fi
fi
# A fresh machine may have no package lists at all; new source entries need
# theirs read.
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! $sources; then
  apt-cache showsrc highway >/dev/null 2>&1 || {
    echo "deps.sh: apt still has no source package highway after adding deb-src entries" >&2
    exit 1
  }
fi

#!/usr/bin/env bash
# Installs the Debian packages of the named groups (all of them when none is
# named). Does nothing when they are all there already.
#
#   bash scripts/deps.sh [run] [test] [windows] [package] [web]
#
#   run      the compiler, CMake and the libraries the programs link: enough
#            to build and run the demo (scripts/run.sh)
#   test     the tests, benchmarks and fuzzer on Linux: GoogleTest, Google
#            Benchmark, MPFR, clang, the X server and tools of the end-to-end
#            tests, ImageMagick, the EGL/GLES shader comparison; and the
#            arm64 cross-build with its tests under qemu: the cross
#            compilers, qemu's user-mode emulation registered with the
#            kernel (binfmt_misc), and the arm64 (multiarch) libraries
#   windows  the cross-build for Windows and its tests under Wine
#   package  the Debian package's checks
#   web      the WebAssembly build (Emscripten, node) and its page's tests in
#            Chromium; the page's test driver comes from npm (tests/web)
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
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
    crossbuild-essential-arm64 qemu-user qemu-user-binfmt
    libsdl2-dev:arm64 libsdl2-image-dev:arm64 libpng-dev:arm64 libjpeg62-turbo-dev:arm64
    libx11-dev:arm64 libxfixes-dev:arm64 libgtest-dev:arm64 libmpfr-dev:arm64"
  [windows]="g++-mingw-w64-x86-64-posix googletest wine wine64 x11-xserver-utils"
  [package]="file lintian desktop-file-utils appstream"
  # Node itself may come from elsewhere than Debian with its own npm, so npm
  # is not named here: the page's tests need it only to install their
  # driver (tests/web/package-lock.json).
  [web]="emscripten nodejs chromium googletest libstb-dev libdivide-dev libsdl2-gfx-dev"
)

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(run test windows package web)
packages=()
for g in "${names[@]}"; do
  [ -n "${groups[$g]+set}" ] || {
    echo "deps.sh: no group \"$g\" (groups: run test windows package web)" >&2
    exit 2
  }
  read -r -d '' -a list <<<"${groups[$g]}" || true
  packages+=("${list[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  # The :arm64 packages need dpkg to take arm64 as a second architecture
  # first.
  if [[ " ${missing[*]}" == *":arm64"* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding arm64 to dpkg's architectures"
    $sudo dpkg --add-architecture arm64
  fi
  # A fresh machine may have no package lists at all (and a new architecture
  # needs its own).
  $sudo apt-get update -qq
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests start the arm64 build's programs as any program (the replay
# tool from the tests, scripts): the kernel hands arm64 programs to qemu once
# qemu-user-binfmt's entry is registered. systemd does that at boot; without
# it (a container) it is done here, again after every restart.
if [[ " ${names[*]} " == *" test "* ]] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  echo "Registering qemu-aarch64 with binfmt_misc"
  $sudo sh -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register'
fi

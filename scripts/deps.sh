#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libsdl2-dev libsdl2-gfx-dev libsdl2-image-dev libpng-dev
  libgtest-dev libbenchmark-dev libmpfr-dev libhwy-dev libdivide-dev
  xvfb xauth openbox xdotool x11-utils imagemagick
  # The fragment-shader comparison: EGL and GLES headers, Mesa's EGL and its
  # software rasteriser (llvmpipe).
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # PNG writing on every platform (stb_image_write, header-only).
  libstb-dev
  # The Windows build (cross-compiled) and its tests under Wine.
  g++-mingw-w64-x86-64-posix googletest wine wine64 x11-xserver-utils
  # Installing and packaging: the Debian package and its checks.
  file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

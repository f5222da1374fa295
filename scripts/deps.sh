#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format libclang-rt-14-dev
  libsdl2-dev libsdl2-gfx-dev libsdl2-image-dev libpng-dev libjpeg62-turbo-dev
  libgtest-dev libbenchmark-dev libmpfr-dev libhwy-dev libdivide-dev
  xvfb xauth openbox xdotool x11-utils imagemagick
  # The fragment-shader comparison: EGL and GLES headers, Mesa's EGL and its
  # software rasteriser (llvmpipe).
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # PNG writing on every platform (stb_image_write, header-only).
  libstb-dev
  # The Windows build (cross-compiled) and its tests under Wine; dpkg-dev
  # unpacks Highway's source package for it (see below).
  g++-mingw-w64-x86-64-posix googletest wine wine64 x11-xserver-utils dpkg-dev
  # Installing and packaging: the Debian package and its checks.
  file lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The Windows build compiles Highway's run-time target choice from Debian's
# source package `highway` (cmake/hwysource.cmake fetches it with apt-get
# source), so apt needs the archive's source entries beside its binary ones.
sources=true
apt-cache showsrc highway >/dev/null 2>&1 || sources=false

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
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
apt-cache showsrc highway >/dev/null 2>&1 || {
  echo "deps.sh: apt still has no source package highway after adding deb-src entries" >&2
  exit 1
}

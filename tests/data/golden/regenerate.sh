#!/bin/sh
# Records the expected frame hashes of every golden script (<name>.hashes next
# to <name>.txt), and with a second argument also writes the frames as PNG
# pictures into PICTUREDIR/<name>/ for looking at.
#
#   tests/data/golden/regenerate.sh BUILDDIR [PICTUREDIR]
#
# BUILDDIR is a configured and built tree (pellum-replay and pellum_tests).
set -eu

usage="usage: regenerate.sh BUILDDIR [PICTUREDIR]"
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
[ -x "$build/pellum-replay" ] && [ -x "$build/tests/pellum_tests" ] || {
  echo "regenerate.sh: build pellum-replay and pellum_tests in $1 first" >&2
  exit 2
}

PELLUM_GOLDEN_UPDATE=1 "$build/tests/pellum_tests" --gtest_filter='golden/*'

if [ $# -eq 2 ]; then
  mkdir -p "$2"
  pictures=$(cd "$2" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$here/background.bmp" "$work/"
  for script in "$here"/*.txt; do
    name=$(basename "$script" .txt)
    rm -rf "$pictures/$name"
    (cd "$work" && "$build/pellum-replay" --out "$pictures/$name" "$script")
    echo "$name: $pictures/$name"
  done
fi

#!/usr/bin/env bash
# Builds the bitmap loader's fuzzer (the `fuzz` preset: clang, libFuzzer,
# AddressSanitizer + UBSan) and runs it for a bounded time on a scratch copy of
# the seed corpus, so that fuzz/corpus itself is never changed.
#
#   bash fuzz/run.sh [SECONDS]      (default 60)
#
# Exits non-zero if the build fails or the fuzzer finds a crash, a leak, a
# sanitizer report or a broken texture; the input that did it is kept in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# std::source_location (used by the log) needs clang 15 or later with this
# standard library; clang 14 has no __builtin_source_location.
supports() {
  command -v "$1" >/dev/null 2>&1 &&
    printf '#include <source_location>\nint main() { return std::source_location::current().line() == 0; }\n' |
      "$1" -std=c++20 -x c++ -fsyntax-only - 2>/dev/null
}
pick() {
  for c in clang++-16 clang++-15 clang++; do
    if supports "$c"; then echo "$c"; return; fi
  done
}
cxx=$(pick)
if [ -z "$cxx" ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing clang-16 libclang-rt-16-dev for the fuzzer"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
  cxx=$(pick)
fi
if [ -z "$cxx" ]; then
  echo "fuzz/run.sh: needs clang++ 15 or later with libFuzzer (Debian: clang-16 libclang-rt-16-dev)" >&2
  exit 1
fi

# A build directory made with another compiler is made afresh.
fresh=()
if [ -f build/fuzz/CMakeCache.txt ] &&
  ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")" build/fuzz/CMakeCache.txt &&
  ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" build/fuzz/CMakeCache.txt; then
  fresh=(--fresh)
fi
cmake --preset fuzz "${fresh[@]}" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target loader_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/corpus/*.bmp "$work/corpus/"
mkdir -p build/fuzz/artifacts

# -rss_limit_mb: the largest picture accepted (2^25 pixels) peaks near 900 MB
# under AddressSanitizer, so 2.5 GB leaves room for its quarantine while still
# catching runaway allocations. -timeout: that picture takes about 6 s here.
./build/fuzz/fuzz/loader_fuzz \
  -max_total_time="$seconds" \
  -rss_limit_mb=2560 \
  -timeout=60 \
  -artifact_prefix="$PWD/build/fuzz/artifacts/" \
  -print_final_stats=1 \
  "$work/corpus"

#!/usr/bin/env bash
# Configures and builds the sanitizer build (the asan preset: clang,
# AddressSanitizer + UBSan, the libFuzzer targets) in build/asan.
#
#   bash scripts/asanbuild.sh [TARGET...]   (default: everything)
#
# A build/asan configured with another compiler (gcc built it before) is
# configured afresh: CMake does not switch a build directory's compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=()
if [ -f build/asan/CMakeCache.txt ] &&
  ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=\($(command -v clang++)\|clang++\)" build/asan/CMakeCache.txt; then
  fresh=(--fresh)
fi
cmake --preset asan "${fresh[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset asan -j"$(nproc)" "${targets[@]}"

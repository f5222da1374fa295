#!/usr/bin/env bash
# Builds and runs every test: the release build, the Windows cross-build
# with its tests under Wine, the arm64 cross-build with its tests under qemu
# and its Debian package, the Debian package (installed, run and removed
# again), the raster pass's threads under ThreadSanitizer (the golden
# scripts and the differential test), and the clang build under
# AddressSanitizer + UndefinedBehaviorSanitizer: the picture loader's fuzzer
# (every format the wall takes) for a bounded time, then the unit tests and
# the end-to-end cases that reach code of their own (last, so that CTest's
# summary closes the run).
# It installs every package group of scripts/deps.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run test windows package web
jobs=$(nproc)
fuzzseconds=${PELLUM_FUZZ_SECONDS:-60}

echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
ctest --preset release -j"$jobs"

echo "== windows build, tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
bash scripts/wintest.sh build/windows

echo "== arm64 build, tests under qemu, its Debian package"
cmake --preset arm64 >/dev/null
cmake --build --preset arm64 -j"$jobs"
ctest --preset arm64 -j"$jobs"
(cd build/arm64 && cpack -G DEB >/dev/null && ls -1 pellum_*_arm64.deb)

echo "== Debian package: build, lint, install, run, purge"
bash scripts/package-test.sh

echo "== loader fuzzing (${fuzzseconds}s)"
bash fuzz/run.sh "$fuzzseconds"

echo "== thread sanitizer: the replay tool, the golden scripts, the differential test"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan -j"$jobs"

echo "== web build: unit tests and golden scripts under node, the page in chromium"
cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"
ctest --preset web -j"$jobs"

echo "== sanitizer build"
bash scripts/asanbuild.sh
ctest --preset asan -j"$jobs"


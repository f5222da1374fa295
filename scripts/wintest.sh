#!/usr/bin/env bash
# Runs the Windows build's checks under Wine, in one fresh Wine prefix:
# the unit test binary, whose golden-frame tests run pellum-replay.exe on
# every golden script and compare each frame with the Linux build's hashes,
# then CTest's other tests of the build (pellum.exe's end-to-end checks).
#
#   scripts/wintest.sh [BUILDDIR]     (default build/windows, built)
#
# Wine has been seen to end a program early without a word, so nothing is
# taken on trust: the test binary must exit 0 and say that it passed a
# number of tests and failed none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
tests="$build/tests/pellum_tests.exe"
[ -f "$tests" ] && [ -f "$build/pellum-replay.exe" ] || {
  echo "wintest.sh: build the windows preset first ($build)" >&2
  exit 2
}

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pellum-wine.XXXXXX")
export WINEPREFIX
log=$(mktemp)
cleanup() {
  WINEDEBUG=-all wineserver --kill 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$log"
}
trap cleanup EXIT

start=$SECONDS
bash scripts/wine.sh prefix "$WINEPREFIX"
echo "wine prefix made in $((SECONDS - start)) s"

start=$SECONDS
status=0
bash scripts/wine.sh run "$tests" >"$log" 2>&1 || status=$?
echo "windows tests ran in $((SECONDS - start)) s"
sed -i 's/\r$//' "$log"
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
if [ "$status" -ne 0 ] || [ -z "$passed" ] || [ "$passed" -eq 0 ] || grep -q '^\[  FAILED  \]' "$log"; then
  tail -n 200 "$log"
  echo "wintest.sh: the Windows tests failed (exit status $status, ${passed:-no} tests passed)" >&2
  exit 1
fi
# Every golden script's frames were compared, each in a test of its own.
scripts=$(ls tests/data/golden/*.txt | wc -l)
compared=$(grep -c '^\[       OK \] golden/goldentest\.' "$log" || true)
if [ "$compared" -ne "$scripts" ] || [ "$scripts" -eq 0 ]; then
  echo "wintest.sh: $compared of $scripts golden scripts were compared under Wine" >&2
  exit 1
fi
echo "golden frames: all $scripts scripts equal to the Linux build's, frame by frame"
# Each skip with its reason (the variants Wine reads wrongly).
grep -B1 '^\[  SKIPPED \] .*(' "$log" | grep -v '^--$' || true
grep -E '^\[ *(PASSED|SKIPPED) *\] [0-9]+ tests?' "$log"
echo "windows tests: $passed passed, 0 failed"

# The rest of the build's tests, if any (they run their programs under Wine
# themselves, in this prefix).
if ctest --test-dir "$build" -N -E '^wine\.pellum_tests$' | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir "$build" --output-on-failure -E '^wine\.pellum_tests$'
fi

#!/usr/bin/env bash
# Runs the Windows build's checks under Wine, in one fresh Wine prefix:
# the unit test binary, whose golden-frame tests run pellum-replay.exe on
# every golden script and compare each frame with the Linux build's hashes,
# and whose vector tracer tests compare every SIMD target with the scalar
# reference; then pellum-replay.exe once on each path, to see that it takes
# the best target; then CTest's other tests of the build (pellum.exe's
# end-to-end checks).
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
# Every golden script's frames were compared at each thread count, each in a
# test of its own (golden/goldentest.framesMatchTheRecordedHashes/SCRIPT_threadsN).
scripts=$(ls tests/data/golden/*.txt | wc -l)
okgolden=$(sed -n 's|^\[       OK \] golden/goldentest\.framesMatchTheRecordedHashes/\([^ ]*\).*|\1|p' "$log")
compared=$(printf '%s\n' "$okgolden" | sed -n 's/_threads[0-9]*$//p' | sort -u | wc -l)
counts=$(printf '%s\n' "$okgolden" | sed -n 's/.*_threads//p' | sort -u | wc -l)
if [ "$compared" -ne "$scripts" ] || [ "$scripts" -eq 0 ] || [ "$counts" -lt 2 ] ||
  [ "$(printf '%s\n' "$okgolden" | grep -c .)" -ne $((scripts * counts)) ]; then
  echo "wintest.sh: $compared of $scripts golden scripts were compared under Wine, at $counts thread counts" >&2
  exit 1
fi
echo "golden frames: all $scripts scripts equal to the Linux build's, frame by frame, at $counts thread counts"

# The vector tracer's tests ran on every SIMD target that the build compiled
# and the processor has: the same targets, best first, as the Linux build's
# tests find on this machine (Wine shows the program the processor as it is).
targets=$(sed -n 's/^kernel target: //p' "$log" | paste -sd ' ')
[ -n "$targets" ] || { echo "wintest.sh: the vector tracer's tests ran on no SIMD target" >&2; exit 1; }
linux=$(sed -n 's/^PELLUM_LINUX_BUILD:PATH=//p' "$build/CMakeCache.txt")
[ -x "$linux/tests/pellum_tests" ] || {
  echo "wintest.sh: no Linux test binary in '$linux' to compare the SIMD targets with" \
       "(build the release preset first)" >&2
  exit 1
}
linuxtargets=$("$linux/tests/pellum_tests" --gtest_filter=simdtest.thisMachineHasAKernelTarget |
  sed -n 's/^kernel target: //p' | paste -sd ' ')
if [ "$targets" != "$linuxtargets" ]; then
  echo "wintest.sh: the vector tracer ran on $targets under Wine, on $linuxtargets on Linux" >&2
  exit 1
fi
echo "vector tracer equal to the reference, bit for bit, on: $targets"

# pellum-replay.exe runs the best of them (the first), and the reference when
# PELLUM_TRACER=reference says so. Its last line gives the mean tracing time,
# shown here (not judged: the machine may be busy).
replay() {
  local wine exe golden
  wine=$(realpath scripts/wine.sh)
  exe=$(realpath "$build/pellum-replay.exe")
  golden=$(realpath tests/data/golden)
  mkdir -p "$WINEPREFIX/replay"  # its working directory, for its log
  (cd "$WINEPREFIX/replay" &&
    bash "$wine" run "$exe" --background "$golden/background.bmp" "$golden/drops.txt" 2>/dev/null) |
    tr -d '\r' | tail -n 1
}
best=${targets%% *}
cores=$(nproc)
vector=$(replay)
single=$(PELLUM_THREADS=1 replay)
reference=$(PELLUM_TRACER=reference replay)
echo "pellum-replay.exe, drops.txt: $vector; $single; $reference"
if [[ $vector != *" tracer=$best threads=$cores" ]] || [[ $single != *" tracer=$best threads=1" ]] ||
  [[ $reference != *" tracer=reference threads=$cores" ]]; then
  echo "wintest.sh: pellum-replay.exe did not trace with $best on $cores threads (1 when told)," \
    "and with the reference when told" >&2
  exit 1
fi

# Each skip with its reason (the variants Wine reads wrongly).
grep -B1 '^\[  SKIPPED \] .*(' "$log" | grep -v '^--$' || true
grep -E '^\[ *(PASSED|SKIPPED) *\] [0-9]+ tests?' "$log"
echo "windows tests: $passed passed, 0 failed"

# The rest of the build's tests, if any (they run their programs under Wine
# themselves, in this prefix).
# They run at the default thread count, then on the frame loop's thread alone.
if ctest --test-dir "$build" -N -E '^wine\.pellum_tests$' | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir "$build" --output-on-failure -E '^wine\.pellum_tests$'
  PELLUM_THREADS=1 ctest --test-dir "$build" --output-on-failure -E '^wine\.pellum_tests$'
fi

#!/bin/bash
# Runs the check of pellum.exe's resources and every end-to-end check of it
# under Wine, one after the other; exits non-zero if any fails.
#
# Usage: run.sh WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]
# The Linux build (default: build/release) gives the frames and the log that
# pellum.exe must match; it must be built from the same sources.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
windows=${1:?usage: run.sh WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]}
linux=${2:-$here/../../../build/release}
exe="$windows/pellum.exe"
replay="$linux/pellum-replay"

failed=()
echo "== resources"
bash "$here/resources.sh" "$exe" || failed+=("resources")
for case in mode scaled; do
  echo "== wine e2e: display $case"
  if bash "$here/display.sh" "$exe" "$replay" "$case"; then
    echo "== passed: display $case"
  else
    echo "== FAILED: display $case (status $?)"
    failed+=("display $case")
  fi
done
for case in again scaled switched; do
  echo "== wine e2e: mode changed from outside, $case"
  if bash "$here/modechange.sh" "$exe" "$replay" "$case" "$windows/tests/e2e/wine/switchto.exe"; then
    echo "== passed: mode change $case"
  else
    echo "== FAILED: mode change $case (status $?)"
    failed+=("mode change $case")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "wine e2e: ${#failed[@]} failed: ${failed[*]}" >&2
  exit 1
fi
echo "wine e2e: all passed"

#!/usr/bin/env bash
# Builds the demo and runs it full-screen (Alt+Enter: window; Escape: quit).
# It installs only what building and running need (scripts/deps.sh run) and
# builds the programs without the tests (the run preset, build/run). It runs
# in build/run, next to its background.bmp; its log "pellum#errorlog.txt" is
# written there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run -j"$(nproc)" --target pellum pellum-replay
cd build/run
exec ./pellum "$@"

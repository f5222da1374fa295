#!/usr/bin/env bash
# Builds the demo and runs it full-screen (Alt+Enter: window; Escape: quit).
# It runs in build/release, next to its background.bmp; its log
# "pellum#errorlog.txt" is written there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target pellum pellum-replay
cd build/release
exec ./pellum "$@"

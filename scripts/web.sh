#!/usr/bin/env bash
# Builds the web page (the web preset) and serves it on 127.0.0.1 for a
# person to open in a browser; prints the address. Ctrl+C ends it.
#
#   bash scripts/web.sh [PORT]      (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh web
# Emscripten's JavaScript optimizer needs Debian's acorn, which node finds here.
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web -j"$(nproc)" --target pellum-page
exec node scripts/webserve.mjs build/web/page "${1:-8080}"

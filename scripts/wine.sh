#!/usr/bin/env bash
# Runs a Windows program of the cross-build under Wine, in a Wine prefix of
# its own.
#
#   scripts/wine.sh run PROGRAM.exe [ARGS...]   run it; exits with its status
#   scripts/wine.sh prefix DIR                  make a fresh prefix in DIR
#
# `run` uses $WINEPREFIX when it names a prefix made by `prefix` (a test run
# makes one and runs several programs in it; making one takes 5 to 15 s),
# else it makes a fresh one in a temporary folder and removes it afterwards.
# Wine's own messages are off, and so are its .NET and HTML engines, which a
# fresh prefix would otherwise offer to download.
set -euo pipefail

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Debian 12's `wine` runs 64-bit programs too (there is no wine64 command).
command -v wine >/dev/null || { echo "wine.sh: wine is not installed (scripts/deps.sh)" >&2; exit 2; }

makeprefix() {
  mkdir -p "$1"
  WINEPREFIX="$1" wineboot --init >/dev/null 2>&1
  WINEPREFIX="$1" wineserver --wait
  [ -f "$1/system.reg" ] || { echo "wine.sh: could not make a Wine prefix in $1" >&2; exit 2; }
}

case "${1:-}" in
  prefix)
    [ $# -eq 2 ] || { echo "usage: wine.sh prefix DIR" >&2; exit 2; }
    makeprefix "$2"
    ;;
  run)
    [ $# -ge 2 ] || { echo "usage: wine.sh run PROGRAM.exe [ARGS...]" >&2; exit 2; }
    shift
    if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/system.reg" ]; then
      exec wine "$@"
    fi
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pellum-wine.XXXXXX")
    export WINEPREFIX
    trap 'wineserver --kill 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
    makeprefix "$WINEPREFIX"
    status=0
    wine "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "usage: wine.sh run PROGRAM.exe [ARGS...] | wine.sh prefix DIR" >&2
    exit 2
    ;;
esac

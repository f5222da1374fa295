# The pieces every end-to-end script library shares (lib.sh here, and
# wine/lib.sh for pellum.exe under Wine): strict mode, the failure report of
# an unexpected command, and the waiting helpers.
# shellcheck shell=bash
set -eEuo pipefail
# Any command that fails unexpectedly ends the script with its line named.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with status $?" >&2' ERR

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
note() { echo "-- $*"; }

# waitfor SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# false when the time runs out.
waitfor() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# A process that still runs (a zombie has ended).
alive() {
  local state
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 1
  [[ $state != Z ]]
}

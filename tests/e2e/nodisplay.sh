#!/bin/bash
# Without a display the demo could never see Escape: it must say so on one
# line of stderr, log it, and exit with a failure status at once. SDL's
# invisible stand-in drivers count only when the user names one.
#
# Usage: nodisplay.sh PELLUM
source "$(dirname "$0")/lib.sh"
need timeout

empty="$work/runtime" # a runtime directory with no Wayland server in it
mkdir -m 700 "$empty"
nl=$'\n'
# a display number no X server holds
free=90
while [[ -e /tmp/.X$free-lock || -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done
line='^pellum: no display available: [^'$nl']+ \(is DISPLAY or WAYLAND_DISPLAY set\?\)'$nl'$'
record='^'$nl'err: no display: [^'$nl']+ \(l\.[0-9]+, [^'$nl']*/sdl/sdlstart\.cpp\)$'

# name | environment changes (env's -u options before its assignments)
cases=(
  "nothing set|-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER"
  "no X server on DISPLAY|-u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER DISPLAY=:$free"
  "no Wayland server|-u DISPLAY -u SDL_VIDEODRIVER WAYLAND_DISPLAY=wayland-9 XDG_RUNTIME_DIR=$empty"
  "x11 chosen, none there|-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a changes <<<"${c#*|}"
  rm -f "$run/pellum#errorlog.txt"
  echo "stale" >"$run/pellum#errorlog.txt" # deleted at start, like every run's
  status=0
  (cd "$run" && env "${changes[@]}" timeout -k 2 10 "$PELLUM") >"$work/out" 2>"$work/err" || status=$?
  ((status != 124 && status != 137)) || fail "$name: still running after 10 s"
  ((status != 0)) || fail "$name: exit status 0 without a display"
  err=$(
    cat "$work/err"
    printf x
  )
  err=${err%x}
  [[ $err =~ $line ]] || fail "$name: stderr is not one clear line: $(printf '%q' "$err")"
  log=$(
    cat "$run/pellum#errorlog.txt"
    printf x
  )
  log=${log%x}
  [[ $log =~ $record ]] || fail "$name: log is $(printf '%q' "$log")"
  note "$name: status $status, ${err%"$nl"}"
done

# Named by the user, the invisible offscreen driver is taken at its word: the
# demo runs (there is nothing to press Escape in) until Ctrl+C ends it.
rm -f "$run/pellum#errorlog.txt"
export SDL_VIDEODRIVER=offscreen
unset DISPLAY WAYLAND_DISPLAY
startpellum
waitfor 10 test -s "$run/pellum#errorlog.txt" || fail "offscreen run did not start"
sleep 1
alive "$pellum" || fail "offscreen run ended by itself"
kill -INT "$pellum"
waitexit 10
((status == 0)) || fail "offscreen run: exit status $status after SIGINT"
unset SDL_VIDEODRIVER
note "offscreen driver on request: ran, SIGINT ended it with status 0"

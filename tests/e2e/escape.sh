#!/bin/bash
# A quick tap of Escape ends the demo every time, also when the press and the
# release both fall between two frames: here the program is stopped while the
# key goes down and up, a frame as slow as the whole tap. A tap of A there
# drops no stone: only Escape is seen after it was let go.
#
# Usage: escape.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"

startx 640x480
makebackground

# tapbetweenframes KEY: presses and releases KEY while the program is stopped.
tapbetweenframes() {
  kill -STOP "$pellum"
  xdotool key "$1"
  kill -CONT "$pellum"
}

tries=10
for ((i = 1; i <= tries; i++)); do
  startpellum
  waitwindow
  waitfor 30 framedrawn || fail "try $i: no picture on the screen"
  if ((i % 2 == 1)); then
    how="a quick tap"
    xdotool key Escape
  else
    how="a tap between two frames"
    if ((i == 2)); then
      shot "$work/before.png"
      tapbetweenframes a
      sleep 1
      shot "$work/after.png"
      same "$work/before.png" "$work/after.png" ||
        fail "a tap of A between two frames dropped a stone: $(differ "$work/before.png" "$work/after.png") pixels changed"
      note "a tap of A between two frames: no drop"
    fi
    tapbetweenframes Escape
  fi
  waitexit 10
  ((status == 0)) || fail "try $i: exit status $status after $how of Escape"
  checklog
  note "try $i: $how of Escape ended it"
done

#!/bin/bash
# The command line: --window starts in a 640x480 window instead of full
# screen, and --background puts the named picture on the wall instead of
# background.bmp in the working directory.
#
# Usage: options.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"

startx 1280x1024
# Green in the working directory, red where the option points: a wall of
# pure red leaves the green channel of every traced pixel at 0.
convert -size 64x48 xc:'rgb(0,255,0)' "bmp3:$run/background.bmp"
mkdir "$work/elsewhere"
convert -size 64x48 xc:'rgb(255,0,0)' "bmp3:$work/elsewhere/wall.bmp"

startpellum --window --background "$work/elsewhere/wall.bmp"
windowed() {
  alive "$pellum" || fail "pellum ended before its window was up"
  wid=$(windowof)
  [[ -n $wid && $(geometryof "$wid" || true) == 640x480+* ]]
}
waitfor 30 windowed || fail "no 640x480 window: ${wid:-none} at $(geometryof "${wid:-0}" || echo none)"
note "window $wid is 640x480"

redwall() {
  import -window "$wid" "$work/window.png" || return 1
  (($(channelmax "$work/window.png" R) > 0 && $(channelmax "$work/window.png" G) == 0))
}
waitfor 30 redwall ||
  fail "the wall is not the picture named by --background: red max $(channelmax "$work/window.png" R), green max $(channelmax "$work/window.png" G)"
note "the wall shows the picture --background names"

xdotool keydown Escape
waitexit 10
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"
checklog

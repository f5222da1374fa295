#!/bin/bash
# The other ways out besides Escape: closing the window through the window
# manager (Alt+F4 in openbox sends the polite close request), Ctrl+C in the
# terminal (SIGINT) and SIGTERM. Each ends the demo as Escape does: the
# display is released and the program exits with status 0.
#
# Usage: ending.sh PELLUM CURSORSHOWN close|sigint|sigterm
source "$(dirname "$0")/lib.sh"
how=${3:?close, sigint or sigterm}

startx 640x480
makebackground
startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"

case $how in
  close) xdotool key --clearmodifiers alt+F4 ;;
  sigint) kill -INT "$pellum" ;;
  sigterm) kill -TERM "$pellum" ;;
  *) fail "unknown way to end: $how" ;;
esac
waitexit 10
((status == 0)) || fail "exit status $status after $how"
checklog
note "$how ended it with status 0; log as expected"

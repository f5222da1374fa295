#!/bin/bash
# The X server dies: after the window is up, and at moments spread over the
# program's start-up. Each time the program ends by itself with status 1,
# never by a signal, and the last record of its log says why: the display
# was lost, or (when the server went before the program reached it) there
# was none.
#
# Usage: displaylost.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"

nl=$'\n'
# SDL's start (src/sdl) logs both: the X server's watch and the start itself.
site() { printf '%s' "\\(l\\.[0-9]+, [^$nl]*/sdl/$1\\.cpp\\)"; }
lost="${nl}err: display lost: [^$nl]+ $(site displaywatch)"
none="${nl}err: no display: [^$nl]+ $(site sdlstart)"
started="${nl}mss: demomain\\(HWND\\) called \\(l\\.[0-9]+, [^$nl]*/demomain\\.cpp\\)"

log() {
  cat "$run/pellum#errorlog.txt" 2>/dev/null || true
  printf x
}

# endedbyloss WHAT PATTERN: the program ends with status 1 and its log matches PATTERN.
endedbyloss() {
  waitexit 10
  ((status < 128)) || fail "$1: ended by signal $((status - 128))"
  ((status == 1)) || fail "$1: exit status $status"
  content=$(log)
  content=${content%x}
  [[ $content =~ $2 ]] || fail "$1: log is $(printf '%q' "$content")"
}

makebackground

# While the demo runs: the log has the start-up message, then the loss.
startx 640x480
startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"
killx
endedbyloss "X server killed while the demo ran" "${started}${lost}\$"
note "X server killed while the demo ran: status 1, $(tail -n 1 "$run/pellum#errorlog.txt")"

# During start-up, at 0, 12, 24 ... ms after the program started: SDL's
# connection, the window, the display's set-up and the first frames.
for ((ms = 0; ms <= 168; ms += 12)); do
  rm -f "$run/pellum#errorlog.txt"
  startx 640x480
  startpellum
  sleep "$(printf '0.%03d' "$ms")"
  killx
  endedbyloss "X server killed ${ms} ms after the start" "(${lost}|${none})\$"
  note "killed after ${ms} ms: status 1, $(tail -n 1 "$run/pellum#errorlog.txt" | cut -d'(' -f1)"
done

#!/bin/bash
# Alt+Enter turns the full screen into a resizable window and back; in the
# window, whatever its size, the picture stays 4:3, centred and sharp.
#
# Usage: windowed.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"

startx 1280x1024
makebackground
startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"

sizeis() { [[ $(geometryof "$wid" || true) == "$1x$2+"* ]]; }

# windowpicture W H OX OY: the window shows the picture at scale 2 with its
# top-left corner at (OX, OY) and black around it.
windowpicture() {
  local f="$work/window.png" w=$1 h=$2 ox=$3 oy=$4
  import -window "$wid" "$f"
  [[ $(identify -format '%wx%h' "$f") == "${w}x${h}" ]] || return 1
  convert "$f" -crop "640x480+$ox+$oy" +repage "$work/inner.png"
  convert "$work/inner.png" -sample 320x240 -sample 640x480 "$work/innerblocks.png"
  same "$work/inner.png" "$work/innerblocks.png" || return 1
  ! allblack "$work/inner.png" 640x480+0+0 || return 1
  convert "$f" -fill black -draw "rectangle $ox,$oy $((ox + 639)),$((oy + 479))" "$work/outer.png"
  allblack "$work/outer.png" "${w}x${h}+0+0"
}

xdotool key --clearmodifiers alt+Return
waitfor 10 sizeis 640 480 || fail "Alt+Enter did not give a 640x480 window: $(geometryof "$wid" || echo none)"
waitfor 10 windowpicture 640 480 0 0 || fail "640x480 window does not show the picture at scale 2"
note "Alt+Enter: 640x480 window, picture at scale 2"

xdotool windowsize "$wid" 800 480
waitfor 10 sizeis 800 480 || fail "window not resized: $(geometryof "$wid" || echo none)"
waitfor 10 windowpicture 800 480 80 0 || fail "800x480 window: picture not centred between black bars"
note "resized to 800x480: picture centred between 80-pixel bars"

xdotool key --clearmodifiers alt+Return
waitfor 10 geometryis "$wid" "$screenw" "$screenh" 0 0 ||
  fail "second Alt+Enter did not go back to full screen: $(geometryof "$wid" || echo none)"
note "Alt+Enter again: full screen"

xdotool keydown Escape
waitexit 10
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"
checklog

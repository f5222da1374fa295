#!/bin/bash
# The program in a full-screen window: picture placement and scaling, the
# hidden cursor, the frame-rate box while F is held, a drop on A, and Escape.
#
# Usage: keys.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"
[[ -x $CURSORSHOWN ]] || fail "cursorshown helper missing"

# 1280x1024 is 5:4, so the 4:3 picture (scale 4) has 32-pixel bars above and below.
startx 1280x1024
makebackground

# The check must see a cursor where there is one, or "hidden" below means nothing.
"$CURSORSHOWN" >/dev/null || fail "no visible cursor before the program starts"

startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"
note "window $wid full screen, picture at +$picx+$picy scale $scale"

# The cursor disappears while the frame loop runs.
cursorhidden() {
  local rc=0
  "$CURSORSHOWN" >/dev/null || rc=$?
  ((rc == 1)) # 2 would be an error, not a hidden cursor
}
waitfor 10 cursorhidden || fail "cursor still shown: $("$CURSORSHOWN")"

# The picture is whole-pixel scaled with no smoothing, centred, bars black.
shot "$work/before.png"
bars "$work/before.png" || fail "bars above and below the picture not black"
blocks "$work/before.png" ||
  fail "picture not made of whole ${scale}x${scale} blocks: $(differ "$work/picture.png" "$work/blocks.png") pixels off"
! allwhite "$work/before.png" "$(region 0 0 1 1)" || fail "white top-left corner before F"

# Held F: the box appears; released: the very picture from before comes back.
xdotool keydown f
waitfor 10 fpsboxshown "$work/fps.png" || {
  xdotool keyup f
  fail "no frame-rate box while F is held"
}
xdotool keyup f
asbefore() {
  shot "$work/after.png"
  same "$work/before.png" "$work/after.png"
}
waitfor 10 asbefore ||
  fail "picture differs from before after F was released: $(differ "$work/before.png" "$work/after.png") pixels"
note "frame-rate box shown while F was held, gone after"

# A drop: the still picture starts to move.
hold a 0.4
changed() {
  shot "$work/drop.png"
  ! same "$work/before.png" "$work/drop.png"
}
waitfor 10 changed ||
  fail "holding A changed nothing"
note "A dropped a stone"

# Escape ends the program at once, cleanly.
xdotool keydown Escape
waitexit 10
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"
checklog
note "Escape ended it with status 0; log as expected"

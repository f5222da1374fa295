#!/bin/bash
# pellum.exe under Wine, full screen: the picture equals the Linux build's
# frame pixel for pixel, F shows the frame rate, A drops a stone, the cursor
# is hidden, Escape held ends it with status 0 and the Linux build's log.
#
#   display.sh PELLUM_EXE LINUX_REPLAY mode    the screen offers 320x240: it
#       switches to that mode, the picture is shown 1:1, and the desktop's
#       mode comes back at the end; then a quick tap of Escape ends a
#       second run (the press is not lost between two frames)
#   display.sh PELLUM_EXE LINUX_REPLAY scaled  no such mode: the picture
#       fills the 1280x1024 screen at 4:3, 4x4 blocks, black bars above
#       and below
source "$(dirname "$0")/lib.sh"
how=${3:?mode or scaled}
[[ $how == mode || $how == scaled ]] || fail "unknown case '$how'"

if [[ $how == mode ]]; then
  startx 1280x1024 mode
else
  startx 1280x1024
fi
desktop=$(screensize)
startwine

# The cursor rests on a pixel away from the middle and the diagonals, so
# that a swapped, offset or unscaled cursor position shows in the picture.
reference 200 170
[[ $(stats "$ref/frame.png" "${textw}x${texth}+0+0") != "0 65535" ]] ||
  fail "the Linux frame has both pure white and pure black where the text goes: the text check would see nothing"

# The cursor check must see a cursor where there is one, or "hidden" below means nothing.
[[ -z $CURSORSHOWN ]] || "$CURSORSHOWN" >/dev/null || fail "no visible cursor before the program starts"

startpellum
if [[ $how == mode ]]; then
  screenw=320 screenh=240
fi
picturegeometry
waitfor 90 showsref || fail "the screen never showed the Linux frame: $(whynotref)"
note "the screen ($(screensize)) shows the Linux frame: picture at +$picx+$picy scale $scale"
if [[ -n $CURSORSHOWN ]]; then
  waitfor 10 cursorhidden || fail "cursor still shown: $("$CURSORSHOWN")"
  note "cursor hidden"
fi

# F held: the text appears, the rest of the picture stays; released: gone.
xdotool keydown f
waitfor 20 textshown || {
  xdotool keyup f
  fail "no frame-rate text while F is held, or the picture around it differs: $(differ "$work/textmasked.png" "$work/refmasked.png") pixels"
}
xdotool keyup f
waitfor 20 showsref || fail "the picture differs after F was released: $(whynotref)"
note "frame-rate text shown while F was held, gone after"

# A held: a stone drops and the picture moves.
hold a 0.3
moved() {
  shot "$work/drop.png"
  convert "$work/drop.png" -crop "$(region 0 0 320 240)" +repage "$work/dropcrop.png"
  ! same "$work/refbig.png" "$work/dropcrop.png"
}
waitfor 20 moved || fail "holding A changed nothing"
note "A dropped a stone"

# Escape held: the program ends with status 0 and the very log of the Linux build.
xdotool keydown Escape
waitexit 30
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"
checklog
note "Escape ended it with status 0; log as the Linux build's: $(printf '%q' "$(cat "$run/pellum#errorlog.txt")")"

if [[ $how == mode ]]; then
  desktopback() { [[ $(screensize) == "$desktop" ]]; }
  waitfor 20 desktopback ||
    fail "the screen stayed at $(screensize) after the program ended (was $desktop)"
  note "the desktop's mode $desktop is back"

  # A tap of Escape (xdotool's 12 ms) is over between two reads of the key;
  # the press must still end the demo.
  rm -f "$run/pellum#errorlog.txt"
  startpellum
  waitfor 90 showsref || fail "second run: the screen never showed the Linux frame: $(whynotref)"
  xdotool key Escape
  waitexit 30
  ((status == 0)) || fail "exit status $status after a tap of Escape"
  checklog
  note "a tap of Escape ended it with status 0"
fi

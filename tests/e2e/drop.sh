#!/bin/bash
# Pictures dropped on the window by X drag and drop are read beside the frame
# loop: while a large one is read the picture keeps answering the mouse, a
# drop of several files reads only the last, which goes on the wall once it
# is whole, and Escape during a read ends the demo at once.
#
# Usage: drop.sh PELLUM CURSORSHOWN XDNDDROP
source "$(dirname "$0")/lib.sh"
XDNDDROP=$(realpath "${3:?path of the xdnddrop helper}")

startx 640x480
makebackground
log="$run/pellum#errorlog.txt"

# 2^25 pixels of blue: 96 MiB of bitmap, half a second or more to read and
# to turn into texels; the copies are links to the one file.
convert -size 8192x4096 xc:'rgb(0,0,250)' "bmp3:$work/blue.bmp"
files=()
for i in 1 2 3 4 5 6 7 8; do
  ln "$work/blue.bmp" "$work/blue$i.bmp"
  files+=("$work/blue$i.bmp")
done

records() { grep -c '^mss: background now ' "$log" || true; }

startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"
xdotool mousemove 100 100
sleep 0.5
shot "$work/before.png"
# The wall: a band across the upper half of the picture, red to green to
# red, which the blue picture turns to blue.
wall=$(region 0 40 320 60)
redin() { convert "$1" -crop "$wall" +repage -channel R -separate -format '%[max]' info:; }
(($(redin "$work/before.png") > 20000)) || fail "no red on the wall before the drop"

# Eight large files in one drop. The frame loop must go on drawing: each
# move of the mouse turns the view while the files are read.
"$XDNDDROP" "$wid" "${files[@]}" || fail "the drop did not go through"
moved=0
for ((i = 0; i < 6; i++)); do
  xdotool mousemove $((100 + (i % 2) * 400)) $((100 + (i % 2) * 250))
  sleep 0.25
  shot "$work/moved$i.png"
  if ((i > 0)) && ! same "$work/moved$((i - 1)).png" "$work/moved$i.png"; then
    moved=$((moved + 1))
  fi
done
((moved >= 4)) || fail "the view followed the mouse in only $moved of 5 moves after the drop"
note "the view followed the mouse in $moved of 5 moves after the drop"

# Only the last file of the drop is read and put on the wall.
# A guard against a hang, not a speed check: the sanitizer build on a busy
# machine has taken over two minutes for this read.
waitfor 300 test "$(records)" -ge 1 || fail "no background record after the drop"
sleep 1
[[ $(records) == 1 ]] || fail "$(records) background records for one drop"
grep -qx "mss: background now ${files[7]} (l\.[0-9]*, .*main\.cpp)" "$log" ||
  fail "the record does not name the last file: $(grep 'background now' "$log")"
blueshown() {
  shot "$work/blue.png"
  (($(redin "$work/blue.png") < 2000))
}
waitfor 10 blueshown || fail "the blue wall is not on the screen"
note "the last file went on the wall"

# Escape while a large picture is read: the demo ends at once, without
# waiting for the picture (which never goes on the wall).
"$XDNDDROP" "$wid" "$work/blue1.bmp" || fail "the second drop did not go through"
xdotool key Escape
waitexit 10
((status == 0)) || fail "exit status $status after Escape during a read"
[[ $(records) == 1 ]] || fail "the picture being read went on the wall before the demo ended"
note "Escape during a read ended the demo"

#!/bin/bash
# F12 writes the frame on the screen as pellum-YYYYMMDD-HHMMSS.png in the
# pictures folder that user-dirs.dirs names: the 320x240 picture itself, not
# the scaled window; a second press never replaces the first file.
#
# A user-dirs.dirs that is a fifo or a link to /dev/zero is passed over with a
# record: the picture goes to the working directory.
#
# Usage: screenshot.sh PELLUM CURSORSHOWN
source "$(dirname "$0")/lib.sh"

startx 1280x1024
makebackground
# The program's own home, with a pictures folder of a name of its own.
export HOME="$work/home"
pictures="$HOME/Bilder und Fotos"
mkdir -p "$pictures" "$XDG_CONFIG_HOME"
printf '# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_PICTURES_DIR="$HOME/Bilder und Fotos"\n' \
  >"$XDG_CONFIG_HOME/user-dirs.dirs"

startpellum
waitwindow
waitfor 30 framedrawn || fail "no picture on the screen"

# The picture stands still without input: wait until two looks agree.
still() {
  shot "$work/a.png"
  sleep 0.3
  shot "$work/b.png"
  same "$work/a.png" "$work/b.png"
}
waitfor 20 still || fail "the picture does not stand still"

shots() { find "$pictures" -maxdepth 1 -name 'pellum-*.png' | sort; }
count() { [[ $(shots | wc -l) -eq $1 ]]; }

xdotool key F12
waitfor 10 count 1 || fail "no screenshot in $pictures after F12: $(ls -A "$pictures" "$run")"
first=$(shots)
[[ $(basename "$first") =~ ^pellum-[0-9]{8}-[0-9]{6}\.png$ ]] || fail "screenshot named $(basename "$first")"
note "F12 wrote $(basename "$first")"

# The PNG is the frame: the screen's picture taken back to 320x240 pixels.
# (The file is there from the moment its name is taken; the sanitizer
# build on a busy machine has taken over five seconds to fill it.)
waitfor 30 test "$(identify -format '%m %wx%h' "$first" 2>/dev/null)" = "PNG 320x240" ||
  fail "screenshot is $(identify -format '%m %wx%h' "$first" 2>&1)"
shot "$work/screen.png"
convert "$work/screen.png" -crop "$(region 0 0 320 240)" +repage -sample 320x240 "$work/frame.png"
same "$first" "$work/frame.png" ||
  fail "screenshot differs from the frame on the screen in $(differ "$first" "$work/frame.png") pixels"
note "it holds the frame on the screen, pixel for pixel"

# A second shot, within the same second or not, is a new file.
sum=$(md5sum <"$first")
xdotool key F12
waitfor 10 count 2 || fail "second F12 did not give a second file: $(shots)"
[[ $(md5sum <"$first") == "$sum" ]] || fail "the first screenshot was changed"
second=$(shots | grep -vxF "$first")
[[ $(basename "$second") =~ ^pellum-[0-9]{8}-[0-9]{6}(-1)?\.png$ ]] || fail "second screenshot named $(basename "$second")"
same "$first" "$second" || fail "the second screenshot differs from the first"
note "second F12 wrote $(basename "$second")"
[[ -z $(find "$run" -name 'pellum-*.png') ]] || fail "a screenshot went to the working directory"

xdotool keydown Escape
waitexit 10
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"
grep -qF "mss: screenshot $first" "$run/pellum#errorlog.txt" || fail "the log does not name the screenshot"

# A user-dirs.dirs that is no plain file is not read: F12 still answers at
# once, the picture goes to the working directory and the log says why. (A
# fifo used to block F12 for good; a link to /dev/zero read until memory ran
# out.)
for kind in "fifo" "link to /dev/zero"; do
  userdirs="$XDG_CONFIG_HOME/user-dirs.dirs"
  rm -f "$userdirs"
  if [[ $kind == fifo ]]; then
    mkfifo "$userdirs"
    why="a fifo, not a regular file"
  else
    ln -s /dev/zero "$userdirs"
    why="a character device, not a regular file"
  fi
  startpellum
  waitwindow
  waitfor 30 framedrawn || fail "no picture on the screen"
  here() { [[ -n $(find "$run" -maxdepth 1 -name 'pellum-*.png') ]]; }
  xdotool key F12
  waitfor 10 here || fail "F12 wrote nothing with a $kind as user-dirs.dirs"
  alive "$pellum" || fail "pellum ended after F12 with a $kind as user-dirs.dirs"
  xdotool keydown Escape
  waitexit 10
  xdotool keyup Escape
  ((status == 0)) || fail "exit status $status after Escape"
  grep -qF "err: pictures folder not looked up: $userdirs: $why (l." "$run/pellum#errorlog.txt" ||
    fail "the log does not say why user-dirs.dirs ($kind) was passed over"
  [[ $(grep -c '^err: pictures folder not looked up' "$run/pellum#errorlog.txt") -eq 1 ]] ||
    fail "more than one record about user-dirs.dirs ($kind)"
  note "with a $kind as user-dirs.dirs F12 wrote $(basename "$(find "$run" -maxdepth 1 -name 'pellum-*.png')") here"
  rm -f "$run"/pellum-*.png
done

# Shared by the end-to-end scripts of pellum.exe under Wine: a private X
# server, a fresh Wine prefix, the program run in a fresh working directory,
# the Linux build's frames and log to compare with, screenshots and pixel
# checks. Everything started here is ended when the script exits.
#
# Usage: source lib.sh from a script run as  script PELLUM_EXE LINUX_REPLAY [...]
# LINUX_REPLAY is the Linux build's pellum-replay, built from the same
# sources: its frames are what the screen must show, and its log what
# pellum.exe must write. Where the Linux build also holds the cursorshown
# helper of the Linux end-to-end tests, the hidden cursor is checked too.
# Variables set here are read by the scripts that source this file.
# shellcheck shell=bash disable=SC2034
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

[[ -f ${1:-} ]] || fail "no pellum.exe at '${1:-}'"
[[ -x ${2:-} ]] || fail "no Linux pellum-replay at '${2:-}' (build the release preset first)"
PELLUM=$(realpath "$1")
REPLAY=$(realpath "$2")
CURSORSHOWN="$(dirname "$REPLAY")/tests/e2e/cursorshown"
[[ -x $CURSORSHOWN ]] || CURSORSHOWN=""

need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool"
  done
}
need Xvfb xrandr xdotool wine wineboot wineserver import convert compare cmp

work=$(mktemp -d "${TMPDIR:-/tmp}/pellum-wine.XXXXXX")
run="$work/run" # the program's working directory
ref="$work/ref" # the Linux build's run
mkdir "$run" "$ref"
helpers=() # X servers, in start order
pellum=""  # the running program's pid, "" when none

# Wine, quiet and without the .NET and HTML installers, in a prefix of its own.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH WINESERVER WINELOADER

# Last words on failure: what the program said and logged.
report() {
  local f
  for f in "$work/pellum.out" "$work/pellum.err" "$run/pellum#errorlog.txt" "$work/wineboot.log"; do
    if [[ -s $f ]]; then
      echo "== $f" >&2
      cat -v "$f" >&2
      echo >&2
    fi
  done
}

cleanup() {
  local rc=$? i
  trap - EXIT INT TERM
  ((rc == 0)) || report
  if [[ -n $pellum ]]; then
    kill -KILL "$pellum" 2>/dev/null || true
    wait "$pellum" 2>/dev/null || true
  fi
  # Every process of this prefix, the server included.
  if [[ -d $WINEPREFIX ]]; then
    timeout 20 wineserver -k 2>/dev/null || true
    timeout 20 wineserver -w 2>/dev/null || true
  fi
  for ((i = ${#helpers[@]} - 1; i >= 0; i--)); do
    kill "${helpers[i]}" 2>/dev/null || true
    wait "${helpers[i]}" 2>/dev/null || true
  done
  if [[ -n ${PELLUM_E2E_KEEP:-} ]]; then
    echo "kept $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# offermode WIDTHxHEIGHT: the screen offers that mode too (at about 60 Hz;
# Xvfb shows any mode it is given).
offermode() {
  local w=${1%x*} h=${1#*x}
  local htotal=$((w + 96)) vtotal=$((h + 10))
  xrandr --newmode "$1" "$(awk "BEGIN { printf \"%.3f\", $htotal * $vtotal * 60 / 1e6 }")" \
    "$w" $((w + 16)) $((w + 48)) "$htotal" "$h" $((h + 1)) $((h + 4)) "$vtotal"
  xrandr --addmode screen "$1"
  xrandr | grep -q "^ *$1 " || fail "the $1 mode was not added: $(xrandr)"
}

# setmode WIDTHxHEIGHT: changes the screen's mode from outside the program,
# as another program would.
setmode() { xrandr --output screen --mode "$1"; }

# startx WIDTHxHEIGHT [mode]: a private X server on a free display; with
# "mode", the screen also offers a 320x240 mode. -noreset: when its last
# client leaves, Xvfb would otherwise reset and lose the added mode.
startx() {
  screenw=${1%x*}
  screenh=${1#*x}
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  helpers+=($!)
  waitfor 15 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  [[ ${2:-} != mode ]] || offermode 320x240
  note "X server $DISPLAY, ${screenw}x${screenh}${2:+, 320x240 mode offered}"
}

# The screen's current size, "WxH".
screensize() { xrandr --current | sed -n 's/.*current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'; }

# A fresh prefix; made before the program starts so that its making (several
# seconds) is not taken for the program's start.
startwine() {
  local start=$SECONDS
  timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
  timeout 120 wineserver -w || fail "the Wine prefix was not ready in 120 s"
  note "Wine prefix made in $((SECONDS - start)) s: $(wine --version)"
}

# A background picture without pure white or pure black, so that the
# frame-rate box is the only place with both.
makebackground() {
  convert -size 64x48 gradient:'#a00000-#00a000' "bmp3:$1/background.bmp"
}

# reference X Y: the Linux build's frame with the cursor resting on picture
# pixel (X, Y) and no key held, as $ref/frame.png, and its log as
# $ref/pellum#errorlog.txt. (The first frame aims at no target yet; from the
# second on, the still picture depends on the cursor alone.)
reference() {
  makebackground "$ref"
  printf '0 %d %d\n20 %d %d\n40 %d %d\n' "$1" "$2" "$1" "$2" "$1" "$2" >"$ref/script.txt"
  (cd "$ref" && "$REPLAY" --out "$ref/frames" script.txt) >"$ref/replay.out" 2>&1 ||
    fail "the Linux replay failed: $(cat "$ref/replay.out")"
  cp "$ref/frames/frame-00003.png" "$ref/frame.png"
  [[ -s "$ref/pellum#errorlog.txt" ]] || fail "the Linux replay wrote no log"
  refx=$1
  refy=$2
}

# Starts pellum.exe in the working directory.
startpellum() {
  makebackground "$run"
  set -m
  (cd "$run" && exec wine "$PELLUM") >"$work/pellum.out" 2>"$work/pellum.err" &
  pellum=$!
  set +m
}

ended() { ! alive "$pellum"; }

# waitexit SECONDS: waits for the program to end and sets `status` to its exit code.
waitexit() {
  waitfor "$1" ended || fail "pellum.exe still runs $1 s later"
  status=0
  wait "$pellum" || status=$?
  pellum=""
}

# Where the 320x240 picture lies on a screen of screenw x screenh: the largest
# 4:3 rectangle, centred (the screens used here give a whole scale).
picturegeometry() {
  local sx=$((screenw / 320)) sy=$((screenh / 240))
  scale=$((sx < sy ? sx : sy))
  ((320 * scale == screenw || 240 * scale == screenh)) || fail "no whole scale for ${screenw}x${screenh}"
  picx=$(((screenw - 320 * scale) / 2))
  picy=$(((screenh - 240 * scale) / 2))
}

shot() { import -window root "$1"; }

# region X Y W H in picture pixels -> crop geometry on the screen.
region() { echo "$(($3 * scale))x$(($4 * scale))+$((picx + $1 * scale))+$((picy + $2 * scale))"; }

# stats FILE GEOMETRY: "min max" of all channels, 0..65535.
stats() { convert "$1" -crop "$2" +repage -format '%[min] %[max]' info:; }
allblack() { [[ $(stats "$1" "$2") == "0 0" ]]; }
# pixels that differ between two pictures
differ() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
same() { [[ $(differ "$1" "$2") == 0 ]]; }

# Rests the cursor on the middle of picture pixel (refx, refy).
aim() { xdotool mousemove $((picx + refx * scale + scale / 2)) $((picy + refy * scale + scale / 2)); }

# picture SHOT OUT: the picture's part of the screenshot, brought back to
# 320x240 by taking one pixel of every scale x scale block.
picture() {
  convert "$1" -crop "$(region 0 0 320 240)" +repage "$work/crop.png"
  convert "$work/crop.png" -sample 320x240 "$2"
}

# The screen shows the Linux frame: the picture region equals it scaled up
# block for block (every pixel of every block, not a sample), the bars are
# black, and the screen has the expected size.
showsref() {
  aim
  shot "$work/screen.png"
  [[ $(identify -format '%wx%h' "$work/screen.png") == "${screenw}x${screenh}" ]] || return 1
  convert "$ref/frame.png" -sample $((320 * scale))x$((240 * scale)) "$work/refbig.png"
  convert "$work/screen.png" -crop "$(region 0 0 320 240)" +repage "$work/crop.png"
  same "$work/refbig.png" "$work/crop.png" || return 1
  ((picy == 0)) || {
    allblack "$work/screen.png" "${screenw}x${picy}+0+0" &&
      allblack "$work/screen.png" "${screenw}x${picy}+0+$((picy + 240 * scale))"
  } || return 1
  ((picx == 0)) || {
    allblack "$work/screen.png" "${picx}x${screenh}+0+0" &&
      allblack "$work/screen.png" "${picx}x${screenh}+$((picx + 320 * scale))+0"
  } || return 1
}

# Why the screen does not show the Linux frame, for a failure message.
whynotref() {
  local size
  size=$(identify -format '%wx%h' "$work/screen.png")
  # On a screen of another size the picture was not compared.
  if [[ $size != "${screenw}x${screenh}" ]]; then
    echo "screen $size (expected ${screenw}x${screenh})"
    return
  fi
  picture "$work/screen.png" "$work/small.png"
  echo "screen $size, $(differ "$work/refbig.png" "$work/crop.png") picture pixels differ from the Linux frame"
}

# Text box of the frame rate: the top-left box of textw x texth picture pixels.
textw=80
texth=24

# The frame-rate text is shown: the box holds both pure white and pure black
# (the background and glyphs of the text; the frame there has neither), and
# outside the box the screen still equals the Linux frame.
textshown() {
  aim
  shot "$work/text.png"
  [[ $(stats "$work/text.png" "$(region 0 0 $textw $texth)") == "0 65535" ]] || return 1
  convert "$work/text.png" -crop "$(region 0 0 320 240)" +repage "$work/textcrop.png"
  convert "$work/textcrop.png" -fill magenta -draw "rectangle 0,0 $((textw * scale - 1)),$((texth * scale - 1))" \
    "$work/textmasked.png"
  convert "$work/refbig.png" -fill magenta -draw "rectangle 0,0 $((textw * scale - 1)),$((texth * scale - 1))" \
    "$work/refmasked.png"
  same "$work/textmasked.png" "$work/refmasked.png"
}

# Holds KEY down for SECONDS: GetAsyncKeyState under Wine misses taps shorter
# than some tens of milliseconds.
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# The log holds exactly the bytes the Linux build logged in the same run.
checklog() {
  local log="$run/pellum#errorlog.txt"
  [[ -f $log ]] || fail "no log written"
  cmp -s "$log" "$ref/pellum#errorlog.txt" ||
    fail "log differs from the Linux build's: $(od -c "$log" | head -n 8) expected $(od -c "$ref/pellum#errorlog.txt" | head -n 8)"
}

# cursorhidden: the X pointer shows no cursor image (1 from cursorshown; 2
# would be an error, not a hidden cursor).
cursorhidden() {
  local rc=0
  "$CURSORSHOWN" >/dev/null || rc=$?
  ((rc == 1))
}

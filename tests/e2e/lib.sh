# Shared by the end-to-end scripts: a private X server with a window manager,
# the program run in a fresh working directory, screenshots and pixel checks.
# Everything started here is ended when the script exits.
#
# Usage: source lib.sh from a script run as  script PELLUM [CURSORSHOWN]
# Variables set here are read by the scripts that source this file.
# shellcheck shell=bash disable=SC2034
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

PELLUM=$(realpath "${1:?path of the pellum binary}")
CURSORSHOWN=${2:+$(realpath "$2")}

need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool"
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pellum-e2e.XXXXXX")
run="$work/run" # the program's working directory
mkdir "$run"
helpers=() # X server and window manager, in start order
xserver="" # the last X server's pid
pellum=""  # the running program's pid, "" when none

# Last words on failure: what the program said and logged.
report() {
  local f
  for f in "$work/pellum.err" "$run/pellum#errorlog.txt"; do
    if [[ -s $f ]]; then
      echo "== $f" >&2
      cat "$f" >&2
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

wmready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# startx WIDTHxHEIGHT: a private X server on a free display, with openbox.
startx() {
  need Xvfb openbox xdotool xprop import convert compare identify
  screenw=${1%x*}
  screenh=${1#*x}
  rm -f "$work/display" # the number of an earlier server must not be read
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xserver=$!
  helpers+=($!)
  waitfor 15 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  # Without a window manager the full-screen window is never laid out.
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  helpers+=($!)
  waitfor 15 wmready || fail "openbox did not start: $(cat "$work/openbox.log")"
  note "X server $DISPLAY, ${screenw}x${screenh}, openbox"
}

# The X server of the last startx dies at once, as in a crash; its window
# manager goes with it.
killx() {
  kill -KILL "$xserver"
  wait "$xserver" 2>/dev/null || true
}

# A background picture without pure white, so that the frame-rate box is the
# only white on the screen.
makebackground() {
  convert -size 64x48 gradient:'#a00000-#00a000' "bmp3:$run/background.bmp"
}

# Starts the program in the working directory, with the given arguments. Job
# control gives it a process group of its own with SIGINT at its default, as
# in a terminal.
startpellum() {
  set -m
  (cd "$run" && exec "$PELLUM" "$@") >"$work/pellum.out" 2>"$work/pellum.err" &
  pellum=$!
  set +m
}

ended() { ! alive "$pellum"; }

# waitexit SECONDS: waits for the program to end and sets `status` to its exit code.
waitexit() {
  waitfor "$1" ended || fail "pellum still runs $1 s later"
  status=0
  wait "$pellum" || status=$?
  pellum=""
}

# The program's window (it may be unmapped for a moment while it goes full screen).
windowof() { xdotool search --pid "$pellum" --name '^pellum$' 2>/dev/null | head -n 1 || true; }

# geometryof WINDOW: "WxH+X+Y" of the window's inside; fails if there is none.
geometryof() {
  local out WIDTH="" HEIGHT="" X="" Y="" SCREEN="" WINDOW=""
  out=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 1
  eval "$out"
  echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}
geometryis() { [[ $(geometryof "$1" || true) == "$2x$3+$4+$5" ]]; }

# Where the 320x240 picture lies on a full screen: the largest whole scale
# that fits (the screens used here are chosen so that it is whole), centred.
picturegeometry() {
  local sx=$((screenw / 320)) sy=$((screenh / 240))
  scale=$((sx < sy ? sx : sy))
  picx=$(((screenw - 320 * scale) / 2))
  picy=$(((screenh - 240 * scale) / 2))
}

# The program's window covers the whole screen. SDL may make its window anew
# while the display opens, so the window is looked up again each time.
fullwindow() {
  alive "$pellum" || fail "pellum ended before its window was up"
  wid=$(windowof)
  [[ -n $wid ]] && geometryis "$wid" "$screenw" "$screenh" 0 0
}

# waitwindow: the program's window is up and covers the whole screen.
waitwindow() {
  wid=""
  waitfor 30 fullwindow ||
    fail "no full-screen window: ${wid:-none} at $(geometryof "${wid:-0}" || echo none)"
  picturegeometry
}

shot() { import -window root "$1"; }

# region X Y W H in picture pixels -> crop geometry on the screen.
region() { echo "$(($3 * scale))x$(($4 * scale))+$((picx + $1 * scale))+$((picy + $2 * scale))"; }

# stats FILE GEOMETRY: "min max" of all channels, 0..65535.
stats() { convert "$1" -crop "$2" +repage -format '%[min] %[max]' info:; }
# channelmax FILE CHANNEL: the largest value of one channel (R, G or B), 0..65535.
channelmax() { convert "$1" -channel "$2" -separate -format '%[max]' info:; }
allwhite() { [[ $(stats "$1" "$2") == "65535 65535" ]]; }
allblack() { [[ $(stats "$1" "$2") == "0 0" ]]; }
# pixels that differ between two pictures
differ() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
same() { [[ $(differ "$1" "$2") == 0 ]]; }

# blocks FILE: the picture in FILE is made of whole scale x scale blocks,
# as nearest-neighbour scaling of the 320x240 picture gives.
blocks() {
  convert "$1" -crop "$(region 0 0 320 240)" +repage "$work/picture.png"
  convert "$work/picture.png" -sample 320x240 -sample $((320 * scale))x$((240 * scale)) \
    "$work/blocks.png"
  same "$work/picture.png" "$work/blocks.png"
}

# bars FILE: the bars above and below the picture (if any) are black.
bars() {
  ((picy == 0)) ||
    { allblack "$1" "${screenw}x${picy}+0+0" && allblack "$1" "${screenw}x${picy}+0+$((picy + 240 * scale))"; }
}

# A traced frame is on the screen: black bars, a picture of whole blocks and
# not all black. (Until the first flip the window shows whatever the screen
# held there before, such as the window manager's frame of the window.)
framedrawn() {
  shot "$work/first.png"
  bars "$work/first.png" && blocks "$work/first.png" &&
    ! allblack "$work/first.png" "$(region 0 0 320 240)"
}

# The frame-rate box in the top-left corner: its white border rows and column
# (the glyphs are drawn inside them) and black glyph pixels within.
fpsboxshown() {
  shot "$1"
  allwhite "$1" "$(region 0 0 42 1)" && allwhite "$1" "$(region 0 9 42 1)" &&
    allwhite "$1" "$(region 0 0 1 10)" && [[ $(stats "$1" "$(region 1 1 40 8)") == "0 65535" ]]
}

# Holds KEY down for SECONDS (a tap shorter than a frame is not seen).
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# The log holds exactly the start-up message, with no line break after it.
# Without the right to raise the thread's priority a failure record comes first.
checklog() {
  local log="$run/pellum#errorlog.txt" nl=$'\n' content prior="" start
  [[ -f $log ]] || fail "no log written"
  content=$(
    cat "$log"
    printf x
  )
  content=${content%x}
  # CAP_SYS_NICE (bit 23) lets a thread lower its nice value.
  local capeff
  capeff=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
  if ((!(0x$capeff & 0x800000))); then
    prior="(${nl}err: setthreadprior failed: [0-9]+ \\(l\\.[0-9]+, [^${nl}]*/demomain\\.cpp\\))?"
  fi
  start="${nl}mss: demomain\\(HWND\\) called \\(l\\.[0-9]+, [^${nl}]*/demomain\\.cpp\\)"
  [[ $content =~ ^${prior}${start}$ ]] || fail "unexpected log: $(printf '%q' "$content")"
}

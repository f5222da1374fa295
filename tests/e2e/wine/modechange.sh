#!/bin/bash
# pellum.exe under Wine while the screen's mode is changed from outside, as
# another full-screen program, a resolution change by another program or a
# monitor waking up would do: within seconds the screen shows the whole
# picture again, equal to the Linux build's frame pixel for pixel, and the
# log holds the Linux build's records, one of the loss and one of the return.
#
#   modechange.sh PELLUM_EXE LINUX_REPLAY again   the demo runs in the
#       320x240 mode of a 1280x960 screen; the screen is set back to
#       1280x960: the demo, still in front, sets its mode again (1:1)
#   modechange.sh PELLUM_EXE LINUX_REPLAY scaled  no 320x240 mode: the
#       demo fills the 1280x1024 screen (4x4 blocks, bars above and below);
#       the screen is set to 640x480: the picture fills that (2x2 blocks)
#   modechange.sh PELLUM_EXE LINUX_REPLAY switched SWITCHTO_EXE  the demo
#       runs in the 320x240 mode; another program (Wine's notepad) takes the
#       front, which loses the demo's surfaces and puts the desktop's mode
#       back; it ends, and switchto.exe brings the demo to the front again,
#       as Alt+Tab would: the demo restores its surfaces in its mode (1:1)
source "$(dirname "$0")/lib.sh"
how=${3:?again, scaled or switched}
case $how in
  again)
    startx 1280x960 mode
    first=320x240 # the screen while the demo runs
    outside=1280x960 # the mode another program sets
    final=320x240 # the screen once the demo is back
    ;;
  scaled)
    startx 1280x1024
    offermode 640x480
    first=1280x1024 outside=640x480 final=640x480
    ;;
  switched)
    [[ -f ${4:-} ]] || fail "no switchto.exe at '${4:-}'"
    switchto=$(realpath "$4")
    startx 1280x960 mode
    first=320x240 final=320x240
    ;;
  *) fail "unknown case '$how'" ;;
esac
startwine
reference 200 170

# showsat WxH: the screen has that size and shows the Linux frame, scaled to fit.
showsat() {
  screenw=${1%x*} screenh=${1#*x}
  picturegeometry
  showsref
}

startpellum
waitfor 90 showsat "$first" || fail "the screen never showed the Linux frame at $first: $(whynotref)"
note "the screen ($(screensize)) shows the Linux frame: picture at +$picx+$picy scale $scale"

if [[ $how == switched ]]; then
  (cd "$run" && exec wine notepad) >"$work/other.out" 2>&1 &
  other=$!
  desktop() { [[ $(screensize) == 1280x960 ]]; }
  waitfor 30 desktop || fail "the screen stayed at $(screensize) while another program was in front"
  note "another program in front: the screen is $(screensize)"
  (cd "$run" && wine taskkill /im notepad.exe) >>"$work/other.out" 2>&1 || fail "taskkill failed"
  otherended() { ! alive "$other"; }
  waitfor 30 otherended || fail "the other program did not end"
  (cd "$run" && wine "$switchto" pellum) || fail "switchto could not bring the demo to the front"
  what="the other program ended and the demo was brought to the front"
else
  setmode "$outside"
  [[ $(screensize) == "$outside" ]] || fail "xrandr did not set $outside: the screen is $(screensize)"
  what="screen set to $outside from outside"
fi
start=$(date +%s%N)
# Seconds, not the rest of the run; the bound leaves room for a busy machine
# (each look at the screen takes a good part of a second).
waitfor 10 showsat "$final" ||
  fail "10 s after: $what, the screen is $(screensize) and does not show the Linux frame at $final: $(whynotref)"
note "$what; $((($(date +%s%N) - start) / 1000000)) ms later the screen ($(screensize)) shows the Linux frame again: picture at +$picx+$picy scale $scale"

# It stays so: no second loss follows the return.
sleep 1
showsat "$final" || fail "the picture did not stay on the screen: $(whynotref)"

# The frame-rate text is drawn on the display that came back.
xdotool keydown f
waitfor 20 textshown || {
  xdotool keyup f
  fail "no frame-rate text after the return, or the picture around it differs"
}
xdotool keyup f
note "frame-rate text shown while F was held"

xdotool keydown Escape
waitexit 30
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"

# The log: the Linux build's records, then one record of the loss and one of
# the return (each with its line and source file), and nothing else.
log="$run/pellum#errorlog.txt"
[[ -f $log ]] || fail "no log written"
content=$(cat "$log"; printf x)
content=${content%x}
expected=$(cat "$ref/pellum#errorlog.txt"; printf x)
expected=${expected%x}
[[ $content == "$expected"* ]] ||
  fail "the log does not start with the Linux build's records: $(printf '%q' "$content")"
rest=${content#"$expected"}
nl=$'\n'
site="\\(l\\.[0-9]+, [^$nl]*ddrawwindow\\.cpp\\)"
[[ $rest =~ ^${nl}err:\ display\ lost:\ [^$nl]+\ $site${nl}mss:\ display\ restored:\ [^$nl]+\ $site$ ]] ||
  fail "the log holds other records than one loss and its return: $(printf '%q' "$rest")"
note "Escape ended it with status 0; the log after the Linux build's records: $(printf '%q' "$rest")"

#!/bin/bash
# pellum.exe under Wine while the screen's mode is changed from outside, as
# another full-screen program, a resolution change by another program or a
# monitor waking up would do: within seconds the screen shows the whole
# picture again, equal to the Linux build's frame pixel for pixel, and the
# log holds the Linux build's records and at most one loss and its return.
#
#   modechange.sh PELLUM_EXE LINUX_REPLAY again   the demo runs in the
#       320x240 mode of a 1280x960 screen; the screen is set back to
#       1280x960: the demo, still in front, sets its mode again (1:1)
#   modechange.sh PELLUM_EXE LINUX_REPLAY scaled  no 320x240 mode: the
#       demo fills the 1280x1024 screen (4x4 blocks, bars above and below);
#       the screen is set to 640x480: the picture fills that (2x2 blocks)
source "$(dirname "$0")/lib.sh"
how=${3:?again or scaled}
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

setmode "$outside"
[[ $(screensize) == "$outside" ]] || fail "xrandr did not set $outside: the screen is $(screensize)"
start=$(date +%s%N)
# The issue is seconds, not minutes: a few seconds leave room for a busy machine.
waitfor 5 showsat "$final" ||
  fail "5 s after the screen was set to $outside it is $(screensize) and does not show the Linux frame at $final: $(whynotref)"
note "screen set to $outside from outside; $((($(date +%s%N) - start) / 1000000)) ms later the screen ($(screensize)) shows the Linux frame again: picture at +$picx+$picy scale $scale"

# It stays so: no second loss follows the return.
sleep 1
showsat "$final" || fail "the picture did not stay on the screen: $(whynotref)"

xdotool keydown Escape
waitexit 30
xdotool keyup Escape
((status == 0)) || fail "exit status $status after Escape"

# The log: the Linux build's records, then either nothing or one record of
# the loss and one of the return (each with its line and source file).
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
[[ $rest =~ ^(${nl}err:\ display\ lost:\ [^$nl]+\ $site${nl}mss:\ display\ restored:\ [^$nl]+\ $site)?$ ]] ||
  fail "the log holds other records than one loss and its return: $(printf '%q' "$rest")"
note "Escape ended it with status 0; the log after the Linux build's records: $(printf '%q' "$rest")"

#!/bin/bash
# The resources built into pellum.exe, read back from the file with windres:
# dialog 102 (German) with its two buttons, 1001 hidden; icon group 128 with
# a 32x32 and a 16x16 image of 16 colours; the version block 1,0,0,1.
#
# Usage: resources.sh PELLUM_EXE [WINDRES]
set -euo pipefail
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
exe=${1:?path of pellum.exe}
windres=${2:-x86_64-w64-mingw32-windres}
[[ -f $exe ]] || fail "no $exe"
rc=$("$windres" -i "$exe" -O rc) || fail "windres could not read the resources of $exe"

# resource NAME: the resource's text, from its name line to its END.
resource() { sed -n "/^$1\( \|$\)/,/^END/p" <<<"$rc"; }

dialog=$(resource '102 DIALOGEX')
[[ -n $dialog ]] || fail "no dialog 102"
grep -q '^LANGUAGE 7, 1$' <<<"$rc" || fail "resources not in German (LANGUAGE 7, 1)"
grep -qx 'CAPTION "pellum"' <<<"$dialog" || fail "dialog caption: $(grep CAPTION <<<"$dialog")"
# WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
grep -qx 'STYLE 0x90c800c0' <<<"$dialog" || fail "dialog style: $(grep STYLE <<<"$dialog")"
grep -qx 'EXSTYLE 0x40000' <<<"$dialog" || fail "dialog extended style (WS_EX_APPWINDOW): $(grep EXSTYLE <<<"$dialog")"
# Button styles: WS_CHILD (0x40000000), WS_VISIBLE (0x10000000), WS_TABSTOP
# (0x10000), BS_MULTILINE (0x2000).
grep -q 'PUSHBUTTON "DemoStart ( Escape to leave )", 1000, 7, 7, 122, 35, 0x50012000$' <<<"$dialog" ||
  fail "button 1000: $(grep 1000 <<<"$dialog")"
grep -q 'PUSHBUTTON "data type sizes", 1001, 7, 49, 122, 14, 0x40010000$' <<<"$dialog" ||
  fail "button 1001 (hidden): $(grep 1001 <<<"$dialog")"

icons=$(resource '128 14')
[[ -n $icons ]] || fail "no icon group 128"
# Each image: "width height colours pad" (octal escapes), planes, bits per pixel.
grep -q '"\\040\\040\\020\\000", 1, 4,' <<<"$icons" || fail "icon 128 has no 32x32 image of 16 colours"
grep -q '"\\020\\020\\020\\000", 1, 4,' <<<"$icons" || fail "icon 128 has no 16x16 image of 16 colours"

version=$(resource '1 VERSIONINFO')
grep -qx ' FILEVERSION 1, 0, 0, 1' <<<"$version" || fail "file version: $(grep FILEVERSION <<<"$version")"
grep -qx ' PRODUCTVERSION 1, 0, 0, 1' <<<"$version" || fail "product version: $(grep PRODUCTVERSION <<<"$version")"
echo "-- dialog 102, icon 128 (32x32 and 16x16, 16 colours) and version 1,0,0,1 in $exe"

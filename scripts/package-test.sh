#!/usr/bin/env bash
# Builds the Debian package and checks it as a user gets it: lintian finds no
# errors; it installs with dpkg -i (apt-get -f install brings what it
# depends on); the installed programs run, the installed pellum-replay
# renders the installed picture from a home folder and logs under the XDG
# state directory; the desktop entry and the metainfo validate; and purging
# it leaves nothing behind.
#
# It installs into /usr and removes the package again, so it refuses to run
# where pellum is installed already. Build directory: build/package, or
# $PELLUM_PACKAGE_BUILD.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

bash scripts/deps.sh run package
root=$PWD
build=$(realpath -m "${PELLUM_PACKAGE_BUILD:-build/package}")
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

fail() {
  echo "package-test: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' pellum 2>/dev/null | grep -q installed; then
  fail "pellum is installed on this machine already; remove it first (this test would)"
fi

echo "== package build"
# Debian's build flags (hardening included), as a Debian build would use.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset package -B "$build" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$jobs"
rm -f "$build"/pellum_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/pellum_*.deb)
[ -f "$deb" ] || fail "cpack made no package"
version=$(dpkg-deb -f "$deb" Version)
echo "$deb: version $version, depends on: $(dpkg-deb -f "$deb" Depends)"

echo "== lintian"
lintian --fail-on error "$deb"

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then $sudo dpkg --purge pellum >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== install"
# dpkg -i leaves the package unconfigured when something it depends on is
# missing; apt-get -f install then installs that and finishes the job.
installed=1
$sudo dpkg -i "$deb" || echo "(dpkg -i needs dependencies: apt-get -f install)"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -qq
[ "$(dpkg-query -W -f='${Status}' pellum)" = "install ok installed" ] || fail "not installed"
dpkg -L pellum >"$work/files"

echo "== installed programs"
[ "$(/usr/games/pellum --version)" = "pellum $version" ] || fail "pellum --version: wrong line"
[ "$(/usr/games/pellum-replay --version)" = "pellum-replay $version" ] ||
  fail "pellum-replay --version: wrong line"

# A user with an empty home folder runs the installed tool there, as the
# menu would start the demo: the installed picture goes on the wall, the log
# goes under ~/.local/state/pellum, and nothing is left in the home folder.
mkdir -p "$work/home" "$work/plain" "$work/bare"
printf '0 160 120\n50 160 120\n' >"$work/frames.txt"
(cd "$work/home" && env -i HOME="$work/home" PATH=/usr/games:/usr/bin:/bin \
  pellum-replay --out "$work/installed" "$work/frames.txt" >/dev/null)
log="$work/home/.local/state/pellum/pellum#errorlog.txt"
[ -f "$log" ] || fail "no log in ~/.local/state/pellum"
[ "$(stat -c %a "$work/home/.local/state/pellum")" = 700 ] || fail "log directory not private"
[ "$(ls -A "$work/home")" = ".local" ] || fail "left in the home folder: $(ls -A "$work/home")"
# The same frame as the build's own tool makes with the default picture in
# its working directory, and not the bare wall's.
cp "$root/assets/background.bmp" "$work/plain/"
(cd "$work/plain" && "$build/pellum-replay" --out "$work/reference" "$work/frames.txt" >/dev/null)
(cd "$work/bare" && "$build/pellum-replay" --out "$work/nopicture" "$work/frames.txt" >/dev/null)
cmp -s "$work/installed/frame-00002.png" "$work/reference/frame-00002.png" ||
  fail "the installed tool did not show the installed picture"
if cmp -s "$work/installed/frame-00002.png" "$work/nopicture/frame-00002.png"; then
  fail "the frame does not depend on the picture: the check above proves nothing"
fi

echo "== desktop entry, metainfo, icons, man pages"
desktop-file-validate /usr/share/applications/org.pellum.Pellum.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.pellum.Pellum.metainfo.xml
for size in 16 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/pellum.png
  file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$icon"
done
for page in /usr/share/man/man6/pellum.6.gz /usr/share/man/man1/pellum-replay.1.gz; do
  [ -f "$page" ] || fail "no $page"
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) || true
  [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== purge"
$sudo dpkg --purge pellum
installed=0
while read -r path; do
  # The package's own files and directories are gone; the shared ones stay.
  if [ -e "$path" ] && ! [ -d "$path" ]; then fail "left behind: $path"; fi
done <"$work/files"
left=$(find /usr -name '*pellum*' 2>/dev/null)
[ -z "$left" ] || fail "left behind: $left"

echo "package test passed in $((SECONDS - started)) s"

#!/usr/bin/env bash
# Builds the Debian package from a Release build without tests, unpacks it
# into a scratch root with dpkg -x and checks what it holds: the files in
# their places, the installed CLI running, the manual page rendering, the
# completion parsing, the desktop entry and metainfo validating, and lintian
# reporting no error (its warnings are printed); the control fields, the
# copyright's embedded works and the window program's command line.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build folder to package (test.sh passes its Release build); a new one
# is configured without tests.
build=${1:-build-package}

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/quorvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quorvane_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

fail() {
  echo "package check failed: $*" >&2
  exit 1
}

for file in usr/bin/quorvane usr/bin/quorvane-cli \
  usr/share/applications/quorvane.desktop \
  usr/share/icons/hicolor/scalable/apps/quorvane.svg \
  usr/share/icons/hicolor/16x16/apps/quorvane.png \
  usr/share/icons/hicolor/48x48/apps/quorvane.png \
  usr/share/icons/hicolor/256x256/apps/quorvane.png \
  usr/share/man/man1/quorvane.1.gz usr/share/man/man1/quorvane-cli.1.gz \
  usr/share/bash-completion/completions/quorvane-cli \
  usr/share/zsh/vendor-completions/_quorvane-cli \
  usr/share/fish/vendor_completions.d/quorvane-cli.fish \
  usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  usr/share/doc/quorvane/copyright; do
  [ -f "$root/$file" ] || fail "/$file is missing"
done

cli="$root/usr/bin/quorvane-cli"
[ "$("$cli" --version)" = "quorvane-cli 1.0.0.0" ] || fail "the installed CLI does not run"
[ "$("$cli" -c 3 | wc -l)" = 3 ] || fail "the installed CLI does not generate"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "Depends lacks the Qt libraries: $(dpkg-deb -f "$deb" Depends)"
# A Wayland-only session needs Qt's Wayland platform plugin, and wl-clipboard for --clip.
for recommended in qt6-wayland wl-clipboard; do
  dpkg-deb -f "$deb" Recommends | grep -qw "$recommended" || fail "Recommends lacks $recommended"
done
dpkg-deb -f "$deb" Homepage | grep -q '^https://' || fail "no Homepage field"

# The window program answers --help and --version without a display.
gui="$root/usr/bin/quorvane"
env -u DISPLAY -u WAYLAND_DISPLAY "$gui" --help | grep -q 'Usage: quorvane \[FILE\]' || fail "quorvane --help"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$gui" --version)" = "quorvane 1.0.0.0" ] || fail "quorvane --version"
# Bound at start: lazy binding would spill password bytes onto the stack.
for program in "$cli" "$gui"; do
  readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$(basename "$program") is not linked with -z now"
done

# Every work embedded in the programs is listed with its licence, and each
# licence named has its text.
copyright="$root/usr/share/doc/quorvane/copyright"
for work in 'Andika-Regular.ttf:OFL-1.1' 'Hack-Regular.ttf:Expat and BitstreamVera' 'eff-large.txt:CC-BY-3.0-US'; do
  grep -A4 "^Files: .*${work%%:*}" "$copyright" | grep -q "^License: ${work#*:}\$" ||
    fail "copyright does not list ${work%%:*} under ${work#*:}"
done
for licence in OFL-1.1 Expat BitstreamVera CC-BY-3.0-US; do
  grep -q "^License: $licence\$" "$copyright" || fail "copyright lacks the text of $licence"
done
for font in widgets/resources/fonts/*.ttf; do
  grep -q "^Files: .*$(basename "$font")" "$copyright" || fail "copyright does not list the embedded $(basename "$font")"
done

# The desktop entry hands a file to the program, claims no file type, and
# says what the program keeps; so does the metainfo.
entry="$root/usr/share/applications/quorvane.desktop"
grep -q '^Exec=quorvane %f$' "$entry" || fail "the desktop entry does not pass %f"
grep -q '^MimeType=' "$entry" && fail "the desktop entry claims file types"
grep -q '^Comment=.*sealed list' "$entry" || fail "the desktop entry's comment does not mention sealed lists"
grep -q 'sealed list' "$root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" || fail "the metainfo does not mention sealed lists"

warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quorvane-cli.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l: $warnings"
MANWIDTH=80 man -l "$root/usr/share/man/man1/quorvane-cli.1.gz" 2>/dev/null | grep -q 'passphrase-file' ||
  fail "the manual page does not render"
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quorvane.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l quorvane: $warnings"
for section in 'SEALED LISTS' 'KEYBOARD'; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/quorvane.1.gz" 2>/dev/null | grep -q "^$section" ||
    fail "man quorvane has no $section section"
done
bash -n "$root/usr/share/bash-completion/completions/quorvane-cli" || fail "the completion does not parse"
bash -c '. "$1"; complete -p quorvane-cli' _ "$root/usr/share/bash-completion/completions/quorvane-cli" >/dev/null ||
  fail "the completion registers nothing"
desktop-file-validate "$root/usr/share/applications/quorvane.desktop" | grep -v ': hint: ' && fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" >/dev/null ||
  fail "metainfo: $(appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml")"

report=$(lintian --allow-root "$deb" || true)
echo "$report" | sed 's/^/lintian: /'
if echo "$report" | grep -q '^E: '; then
  fail "lintian reports errors"
fi
echo "package check: $(basename "$deb") passes"

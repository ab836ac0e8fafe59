#!/usr/bin/env bash
# Builds the Debian package from a Release build without tests, unpacks it
# into a scratch root with dpkg -x and checks what it holds: the files in
# their places, the installed CLI running, the manual page rendering, the
# completion parsing, the desktop entry and metainfo validating, and lintian
# reporting no error (its warnings are printed).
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
  usr/share/icons/hicolor/48x48/apps/quorvane.png \
  usr/share/man/man1/quorvane.1.gz usr/share/man/man1/quorvane-cli.1.gz \
  usr/share/bash-completion/completions/quorvane-cli \
  usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  usr/share/doc/quorvane/copyright; do
  [ -f "$root/$file" ] || fail "/$file is missing"
done

cli="$root/usr/bin/quorvane-cli"
[ "$("$cli" --version)" = "quorvane-cli 1.0.0.0" ] || fail "the installed CLI does not run"
[ "$("$cli" -c 3 | wc -l)" = 3 ] || fail "the installed CLI does not generate"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "Depends lacks the Qt libraries: $(dpkg-deb -f "$deb" Depends)"

warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quorvane-cli.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l: $warnings"
MANWIDTH=80 man -l "$root/usr/share/man/man1/quorvane-cli.1.gz" 2>/dev/null | grep -q 'passphrase-file' ||
  fail "the manual page does not render"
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

#!/usr/bin/env bash
# Installs the build into temporary DESTDIRs and checks what a desktop finds there: the program,
# a valid desktop entry, the icons at their sizes and valid AppStream metainfo.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$work/usr-root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/usr-root/usr"
[ -x "$root/bin/image-splitter" ] || fail "no program in bin"
"$root/bin/image-splitter" --version | grep -q '^image-splitter ' || fail "the installed program does not run"

desktop="$root/share/applications/image-splitter.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Name=图片分割工具' "$desktop" || fail "Name"
grep -qx 'Name\[en\]=Image Splitter' "$desktop" || fail "Name[en]"
grep -qx 'Exec=image-splitter %F' "$desktop" || fail "Exec"
grep -qx 'Icon=image-splitter' "$desktop" || fail "Icon"
grep -qx 'Categories=Graphics;RasterGraphics;' "$desktop" || fail "Categories"
for type in image/png image/jpeg image/bmp image/gif image/webp; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "MimeType lacks $type"
done

for size in 48 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/image-splitter.png"
  [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] || fail "icon $png"
done
[ -s "$root/share/icons/hicolor/scalable/apps/image-splitter.svg" ] || fail "no scalable icon"

metainfo=("$root"/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "no metainfo"
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate"
grep -q '<launchable type="desktop-id">image-splitter.desktop</launchable>' "${metainfo[0]}" ||
  fail "metainfo does not launch the desktop entry"
[ -s "$root/share/doc/image-splitter/copyright" ] || fail "no copyright file"

# Another prefix lands under it, and nothing is written outside DESTDIR.
DESTDIR="$work/opt-root" cmake --install "$build" --prefix /opt/image-splitter >/dev/null
[ -x "$work/opt-root/opt/image-splitter/bin/image-splitter" ] || fail "--prefix not honoured"
[ -f "$work/opt-root/opt/image-splitter/share/applications/image-splitter.desktop" ] ||
  fail "--prefix not honoured for the desktop entry"
outside=$(find "$work/opt-root" -mindepth 1 -maxdepth 1 ! -name opt)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

[ "$failures" -eq 0 ] || exit 1
echo "install checks passed"

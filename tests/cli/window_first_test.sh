#!/usr/bin/env bash
# The executable maps its window with the toolkit alone: libvips is none of its own libraries,
# and arrives only with the program's module, which still builds the whole window and opens the
# image given on the command line.
set -uo pipefail
binary=${1:?usage: window_first_test.sh BINARY SCRIPTS_DIR}
scripts=${2:?usage: window_first_test.sh BINARY SCRIPTS_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config

needed=$(readelf -d "$binary" | grep NEEDED)
echo "$needed" | grep -q 'libtk8.6' || fail "the launcher does not start the toolkit itself"
if echo "$needed" | grep -Eq 'vips|glib|gobject'; then
  fail "the executable links the image library: $needed"
fi
convert -size 300x200 xc:red "$work/one.png" || exit 1

"$scripts/with-xvfb.sh" bash -c '
  work=$0 binary=$1
  "$binary" "$work/one.png" &
  pid=$!
  cat >"$work/ask.tcl" <<TCL
wm withdraw .
for {set i 0} {\$i < 100} {incr i} {
  if {![catch {send image-splitter {string match "已加载*" [.status_bar cget -text]}} ok] && \$ok} break
  after 100
}
puts [send image-splitter {wm title .}]
puts [send image-splitter {.status_bar cget -text}]
puts [send image-splitter {winfo ismapped .}]
exit
TCL
  out=$(wish "$work/ask.tcl")
  maps=$(cat /proc/$pid/maps)
  kill $pid
  wait $pid 2>/dev/null
  echo "$out"
  title=$(echo "$out" | sed -n 1p)
  status=$(echo "$out" | sed -n 2p)
  case $title in *图片分割工具*) ;; *) echo "FAIL: title \"$title\"" >&2; exit 1 ;; esac
  case $status in 已加载*) ;; *) echo "FAIL: status \"$status\"" >&2; exit 1 ;; esac
  [ "$(echo "$out" | sed -n 3p)" = 1 ] || { echo "FAIL: the window is not mapped" >&2; exit 1; }
  echo "$maps" | grep -q "image-splitter-window.so" || { echo "FAIL: no module" >&2; exit 1; }
  echo "$maps" | grep -q "libvips" || { echo "FAIL: the image opened without libvips" >&2; exit 1; }
' "$work" "$binary" || exit 1
echo "window first: ok"

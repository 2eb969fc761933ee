#!/usr/bin/env bash
# Runs the real executable: options that need no display, and paths imported at start-up, read
# back from the running window through Tk's send.
# Usage: command_line_test.sh BINARY SCRIPTS_DIR VERSION
set -euo pipefail
binary=$1
scripts=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Options answered without a display.
out=$(env -u DISPLAY "$binary" --help 2>"$work/err") && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--help exit status $rc"
grep -q '^Usage: image-splitter' <<<"$out" || fail "--help output: $out"
grep -qF -- '--memory-budget=MB  limit for decoded images held in memory' <<<"$out" || fail "--help lacks --memory-budget"
[ ! -s "$work/err" ] || fail "--help wrote to stderr: $(cat "$work/err")"

out=$(env -u DISPLAY "$binary" --version 2>"$work/err") && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "--version exit status $rc"
[ "$out" = "image-splitter $version" ] || fail "--version output: $out, want image-splitter $version"

for bad in --bogus "--memory-budget=0" "--memory-budget=lots"; do
  out=$(env -u DISPLAY "$binary" a.png "$bad" 2>"$work/err") && rc=0 || rc=$?
  [ "$rc" -eq 2 ] || fail "$bad: exit status $rc"
  [ -z "$out" ] || fail "$bad: wrote to stdout: $out"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$bad: stderr is not one line: $(cat "$work/err")"
done

# Paths at start-up, under a private X server each.
mkdir -p "$work/folder/sub" "$work/图片"
convert -size 30x20 xc:red "$work/one.png"
convert -size 30x20 xc:blue "$work/图片/二.jpg"
for name in a.png b.gif c.bmp; do convert -size 8x8 xc:green "$work/folder/$name"; done
convert -size 8x8 xc:green "$work/folder/sub/deep.png"
echo "not an image" >"$work/notes.txt"

# Starts the program with the given arguments and prints its status bar once it has left the
# start-up text.
status_after_start() {
  "$scripts/with-xvfb.sh" bash -c '
    "$0" "$@" &
    pid=$!
    cat >"'"$work"'/read.tcl" <<"TCL"
wm withdraw .
for {set i 0} {$i < 100} {incr i} {
  if {![catch {send image-splitter {.status_bar cget -text}} text] &&
      ![string match "*拖*功能*" $text] && ![string match "未检测到*" $text]} break
  after 100
}
puts $text
catch {send image-splitter {destroy .}}
exit
TCL
    wish "'"$work"'/read.tcl"
    wait "$pid"' "$binary" "$@"
}

expect_status() {
  local want=$1
  shift
  local got
  got=$(status_after_start "$@") || fail "start with $*: exit status $?"
  [ "$got" = "$want" ] && echo "ok: $got" || fail "start with $*: status '$got', want '$want'"
}

expect_status "已加载图片：共 2 张" "$work/one.png" "$work/图片/二.jpg"
expect_status "已加载图片：共 4 张" "$work/folder" "$work/one.png"
expect_status "没有检测到可用图片，支持拖入图片文件或包含图片的文件夹" "$work/notes.txt" "$work/missing.png"
expect_status "已加载图片：共 1 张" -- "$work/one.png"

[ "$failures" -eq 0 ] || exit 1
echo "all command line checks passed"

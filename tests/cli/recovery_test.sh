#!/usr/bin/env bash
# Places lines in the real executable, kills it with SIGKILL once the recovery file is written,
# starts it again and answers the start-up question: every line must come back. A second run
# declines, and the file must be gone.
set -uo pipefail
binary=${1:?usage: recovery_test.sh BINARY SCRIPTS_DIR}
scripts=${2:?usage: recovery_test.sh BINARY SCRIPTS_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
recovery=$XDG_STATE_HOME/image-splitter/recovery.isproj
convert -size 300x200 xc:red "$work/one.png" || exit 1

cat >"$work/find.tcl" <<'TCL'
proc ::find_widget {w name} {
  if {[winfo name $w] eq $name} { return $w }
  foreach child [winfo children $w] {
    set found [::find_widget $child $name]
    if {$found ne ""} { return $found }
  }
  return ""
}
TCL

"$scripts/with-xvfb.sh" bash -c '
  work=$0 binary=$1 recovery=$2
  fail() { echo "FAIL: $*" >&2; exit 1; }
  "$binary" "$work/one.png" &
  pid=$!
  cat >"$work/place.tcl" <<TCL
wm withdraw .
for {set i 0} {\$i < 100} {incr i} {
  if {![catch {send image-splitter {string match "已加载*" [.status_bar cget -text]}} ok] && \$ok} break
  after 100
}
send image-splitter [list source $work/find.tcl]
send image-splitter {
  update
  set c [::find_widget . canvas]
  set x [expr {[winfo width \$c] / 2}]
  set y [expr {[winfo height \$c] / 2}]
  foreach dy {-30 0 40} {
    event generate \$c <ButtonPress-1> -x \$x -y [expr {\$y + \$dy}]
    event generate \$c <ButtonRelease-1> -x \$x -y [expr {\$y + \$dy}]
  }
}
exit
TCL
  wish "$work/place.tcl"
  for i in $(seq 1 150); do [ -f "$recovery" ] && break; sleep 0.1; done
  [ -f "$recovery" ] || { kill -9 $pid; fail "no recovery file after 15 s"; }
  kill -9 $pid
  wait $pid 2>/dev/null
  cp "$recovery" "$work/kept.isproj"

  for answer in yes no; do
    cp "$work/kept.isproj" "$recovery"
    "$binary" &
    pid=$!
    cat >"$work/answer.tcl" <<TCL
wm withdraw .
for {set i 0} {\$i < 100} {incr i} {
  if {![catch {send image-splitter {winfo exists .__tk__messagebox}} up] && \$up} break
  after 100
}
if {!\$up} { puts "no question"; exit }
puts [send image-splitter {.__tk__messagebox.msg cget -text}]
send image-splitter {.__tk__messagebox.$answer invoke}
after 300
send image-splitter [list source $work/find.tcl]
set t [send image-splitter {::find_widget . image_tree}]
if {[catch {send image-splitter "lrange \[\$t item \[lindex \[\$t children {}\] 0\] -values\] 0 3"} row]} {
  set row "no rows"
}
puts \$row
catch {send image-splitter {destroy .}}
exit
TCL
    out=$(wish "$work/answer.tcl")
    wait $pid
    echo "$answer: $out"
    echo "$out" | grep -q "上次运行未正常结束，是否恢复未保存的分割线？" || fail "$answer: no question"
    if [ $answer = yes ]; then
      echo "$out" | grep -q "one.png .* 3$" ||
        fail "the lines did not come back: $out"
      [ -f "$recovery" ] && fail "a clean exit left the recovery file"
    else
      [ -f "$recovery" ] && fail "declining kept the recovery file"
    fi
  done
  exit 0
' "$work" "$binary" "$recovery"

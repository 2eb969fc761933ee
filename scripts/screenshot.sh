#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture of the real window: the program under a
# private Xvfb with a generated photo and a few lines, captured with ImageMagick's import.
# Run it again whenever the look changes:   bash scripts/screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run test
scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A photo-like picture: a plasma sky over a darker ground, made here so that nothing is shipped.
convert -size 1600x1000 -seed 7 plasma:skyblue-steelblue \
  \( -size 1600x420 -seed 3 plasma:olivedrab-darkgreen \) -gravity south -composite \
  -blur 0x1.5 "$work/照片.jpg"

cat >"$work/shoot.tcl" <<'TCL'
wm withdraw .
set out [lindex $argv 0]
proc app {script} { return [send image-splitter $script] }
# Wait until the program's interpreter answers with its image on show.
for {set i 0} {$i < 100} {incr i} {
  if {![catch {app {winfo exists .}} ok] && $ok} break
  after 100
}
set canvas [app {lindex [lsearch -all -inline [winfo children .outer.work_frame.display_frame.preview_shell] *canvas] 0}]
app [list update]
# Canvas points of a few image fractions, through the program's own mapping.
set w [app [list winfo width $canvas]]
set h [app [list winfo height $canvas]]
proc click {canvas x y} {
  app [list event generate $canvas <ButtonPress-1> -x $x -y $y]
  app [list event generate $canvas <ButtonRelease-1> -x $x -y $y]
  app update
}
set bbox [app [list $canvas bbox all]]
lassign $bbox x0 y0 x1 y1
foreach f {0.42 0.70} { click $canvas [expr {int(($x0 + $x1) / 2)}] [expr {int($y0 + ($y1 - $y0) * $f)}] }
app {::isp::set_drawing_mode vertical}
foreach f {0.33 0.66} { click $canvas [expr {int($x0 + ($x1 - $x0) * $f)}] [expr {int(($y0 + $y1) / 2)}] }
app {::isp::set_drawing_mode horizontal}
app update
after 300
exec import -window root -crop [app {winfo width .}]x[app {winfo height .}]+0+0 +repage $out
app {destroy .}
exit
TCL

export ISP_XVFB_SCREEN=1280x860x24
# Settings of its own, so that no output folder or folded panel of the user shows in the picture.
export XDG_CONFIG_HOME="$work/config"
scripts/with-xvfb.sh bash -c '
  build/image-splitter "$1/照片.jpg" & program=$!
  wish "$1/shoot.tcl" "$1/shot.png"
  wait $program || true
' _ "$work"
convert "$work/shot.png" -colors 256 PNG8:docs/screenshot.png
echo "docs/screenshot.png: $(stat -c %s docs/screenshot.png) bytes"

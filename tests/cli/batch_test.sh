#!/usr/bin/env bash
# Runs the batch mode of the real executable without a display: exit statuses, files written,
# and Ctrl+C stopping after whole tiles.
# Usage: batch_test.sh BINARY
set -euo pipefail
binary=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { env -u DISPLAY "$binary" split "$@"; }

convert -size 300x200 gradient:red-blue "$work/a.png"
convert -size 90x60 xc:green "$work/b.jpg"
printf '\x89PNG\r\n\x1a\nbroken' >"$work/bad.png"

# Usage errors: exit 2, one line on stderr, nothing on stdout.
for args in "a.png" "--grid 0x2 a.png" "--grid 2x2" "--grid 2x2 --bogus a.png" "--grid 2x2 $work/none"; do
  # shellcheck disable=SC2086
  out=$(cd "$work" && run $args 2>"$work/err") && rc=0 || rc=$?
  [ "$rc" -eq 2 ] || fail "'$args': exit status $rc, want 2"
  [ -z "$out" ] || fail "'$args': wrote to stdout: $out"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$args': stderr is not one line: $(cat "$work/err")"
done
run --help | grep -q '^Usage: image-splitter split' || fail "split --help"

# A dry run writes nothing.
run --grid 2x2 --dry-run --out "$work/dry" "$work/a.png" >"$work/plan" || fail "dry run failed"
[ ! -e "$work/dry" ] || fail "the dry run wrote $work/dry"
grep -q 'a_split_1_1.png' "$work/plan" || fail "dry run plan: $(cat "$work/plan")"

# All written: exit 0, the tiles there, one progress line per image.
run --grid 2x3 --out "$work/out" "$work/a.png" "$work/b.jpg" 2>"$work/err" && rc=0 || rc=$?
[ "$rc" -eq 0 ] || fail "export: exit status $rc: $(cat "$work/err")"
[ "$(ls "$work/out/split_results_a" | wc -l)" -eq 6 ] || fail "a: $(ls "$work/out/split_results_a")"
[ "$(ls "$work/out/split_results_b" | wc -l)" -eq 6 ] || fail "b: $(ls "$work/out/split_results_b")"
[ "$(identify -format '%wx%h' "$work/out/split_results_a/a_split_1_2.png")" = 100x100 ] ||
  fail "a_split_1_2.png is not 100x100"
grep -q '^\[2/2\] b.jpg' "$work/err" || fail "progress: $(cat "$work/err")"

# The batch mode starts itself once more for the allocator's huge pages: a tunable the
# environment already gives either way, or others beside it, change nothing of the export.
for tunables in glibc.malloc.hugetlb=0 glibc.malloc.arena_max=2; do
  GLIBC_TUNABLES=$tunables run --grid 2x2 --out "$work/tuned" --quiet "$work/a.png" >/dev/null \
    2>"$work/err" || fail "GLIBC_TUNABLES=$tunables: $(cat "$work/err")"
  [ "$(ls "$work/tuned/split_results_a" | wc -l)" -eq 4 ] || fail "GLIBC_TUNABLES=$tunables: tiles"
  rm -rf "$work/tuned"
done

# The first image decodes while the rest of the program loads: its tiles are those it gets as a
# later image, and a damaged one fails as it does there.
convert -seed 3 -size 1600x1200 plasma:fractal -interlace JPEG -quality 95 "$work/p.jpg"
head -c 400000 "$work/p.jpg" >"$work/cut.jpg"
run --grid 2x2 --quiet --out "$work/first" "$work/p.jpg" "$work/a.png" || fail "p.jpg first"
run --grid 2x2 --quiet --out "$work/later" "$work/a.png" "$work/p.jpg" || fail "p.jpg later"
diff -r "$work/first/split_results_p" "$work/later/split_results_p" >/dev/null ||
  fail "p.jpg's tiles differ when it comes first"
for order in "cut.jpg a.png" "a.png cut.jpg"; do
  # shellcheck disable=SC2086
  (cd "$work" && run --grid 2x2 --quiet --out "$work/cut-$order" $order) 2>"$work/err" &&
    rc=0 || rc=$?
  [ "$rc" -eq 1 ] || fail "'$order': exit status $rc"
  grep -q '处理图片 cut.jpg 时出错：文件不完整或已损坏' "$work/err" || fail "'$order': $(cat "$work/err")"
done

# Some failed: exit 1, the failure named, the others written.
run --grid 2x2 --quiet --out "$work/out2" "$work/bad.png" "$work/a.png" 2>"$work/err" && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "partial export: exit status $rc"
grep -q '处理图片 bad.png 时出错' "$work/err" || fail "failure line: $(cat "$work/err")"
[ "$(ls "$work/out2/split_results_a" | wc -l)" -eq 4 ] || fail "partial export wrote no tiles of a"
! grep -q '^\[' "$work/err" || fail "--quiet printed progress"

# A template across sizes: kept where the sizes agree, scaled where they differ.
cat >"$work/cuts.islines" <<'JSON'
{"format_version": 1, "kind": "image-splitter lines", "width": 300, "height": 200,
 "lines": [{"axis": "horizontal", "position": 50, "gap": 0, "color": "#FF0000", "width": 2},
           {"axis": "vertical", "position": 150, "gap": 0, "color": "#FF0000", "width": 2}]}
JSON
run --template "$work/cuts.islines" --dry-run --json --out "$work/t" "$work/a.png" "$work/b.jpg" >"$work/plan.json" ||
  fail "template dry run: $(cat "$work/plan.json")"
/usr/bin/python3 - "$work/plan.json" <<'PY' || fail "template plan: $(cat "$work/plan.json")"
import json, sys
plan = json.load(open(sys.argv[1]))
a, b = plan["images"]
assert [(t["x"], t["y"], t["w"], t["h"]) for t in a["tiles"]] == [(0, 0, 150, 50), (150, 0, 150, 50), (0, 50, 150, 150), (150, 50, 150, 150)], a
assert [(t["x"], t["y"], t["w"], t["h"]) for t in b["tiles"]] == [(0, 0, 45, 15), (45, 0, 45, 15), (0, 15, 45, 45), (45, 15, 45, 45)], b
assert plan["tile_total"] == 8
PY

# Gutters found in the pixels, taken whole as gaps: the cells are the content alone.
convert -size 70x30 xc:white -fill black -draw "rectangle 0,0 29,29" -draw "rectangle 40,0 69,29" "$work/sheet.png"
run --gutters=place=gap,background=#FFFFFF --dry-run --json --out "$work/g" "$work/sheet.png" >"$work/gutters.json" ||
  fail "gutters dry run: $(cat "$work/gutters.json")"
/usr/bin/python3 - "$work/gutters.json" <<'PY' || fail "gutters plan: $(cat "$work/gutters.json")"
import json, sys
tiles = json.load(open(sys.argv[1]))["images"][0]["tiles"]
assert [(t["x"], t["w"]) for t in tiles] == [(0, 30), (40, 30)], tiles
PY

# Old tiles of an earlier export: kept and reported by default, removed when asked.
run --grid 3x3 --quiet --out "$work/old" "$work/a.png" 2>/dev/null || fail "3x3 export"
echo "mine" >"$work/old/split_results_a/notes.txt"
run --grid 2x2 --quiet --out "$work/old" "$work/a.png" 2>"$work/err" || fail "2x2 export"
[ "$(ls "$work/old/split_results_a" | wc -l)" -eq 10 ] || fail "old tiles not kept: $(ls "$work/old/split_results_a")"
grep -q '5 tiles of an earlier export' "$work/err" || fail "old tiles not reported: $(cat "$work/err")"
run --grid 2x2 --quiet --delete-old-tiles --out "$work/old" "$work/a.png" 2>"$work/err" || fail "delete export"
[ "$(ls "$work/old/split_results_a" | sort | tr '\n' ' ')" = "a_split_0_0.png a_split_0_1.png a_split_1_0.png a_split_1_1.png notes.txt " ] ||
  fail "--delete-old-tiles left: $(ls "$work/old/split_results_a")"

# A project's export settings, with the command line's over them.
convert -size 240x120 xc:white -fill black -draw 'rectangle 10,10 100,100' "$work/blank.png"
cat >"$work/work.isproj" <<JSON
{"format_version": 1, "kind": "image-splitter project",
 "images": [{"path": "blank.png", "width": 240, "height": 120,
   "lines": [{"axis": "vertical", "position": 120, "gap": 0, "color": "#FF0000", "width": 2}]}],
 "export_settings": {"file_pattern": "{stem}-{index}", "format": "jpeg", "skip_blank": true},
 "output_directory": "$work/proj"}
JSON
run --project "$work/work.isproj" --first-number 1 2>"$work/err" || fail "project export: $(cat "$work/err")"
[ "$(ls "$work/proj/split_results_blank")" = "blank-1.jpg" ] ||
  fail "project settings: $(ls "$work/proj/split_results_blank")"
grep -q '已保存 1 张图片，跳过 1 个空白分块' "$work/err" || fail "blank count: $(cat "$work/err")"
run --project "$work/work.isproj" --format webp --manifest --quiet --out "$work/proj2" 2>"$work/err" ||
  fail "project export with options: $(cat "$work/err")"
[ "$(ls "$work/proj2/split_results_blank" | tr '\n' ' ')" = "blank-0.webp tiles.json " ] ||
  fail "options over the project: $(ls "$work/proj2/split_results_blank")"
run --project "$work/work.isproj" --name 'x/{row}' 2>"$work/err" && rc=0 || rc=$?
[ "$rc" -eq 2 ] || fail "an invalid pattern is a usage error (exit $rc)"

# JPEG and WebP tiles hold what PIL's crops of the source hold, within the encoders' loss.
convert -size 320x240 plasma:fractal -depth 8 -blur 0x2 "$work/photo.png"
for format in jpeg webp; do
  run --grid 2x2 --format $format --quality 90 --quiet --out "$work/$format" "$work/photo.png" ||
    fail "$format export"
done
/usr/bin/python3 - "$work" <<'PY' || fail "JPEG/WebP tiles differ from PIL's crops"
import sys
from PIL import Image, ImageChops, ImageStat
work = sys.argv[1]
source = Image.open(f"{work}/photo.png").convert("RGB")
for ext, folder in (("jpg", "jpeg"), ("webp", "webp")):
    for row in range(2):
        for column in range(2):
            tile = Image.open(f"{work}/{folder}/split_results_photo/photo_split_{row}_{column}.{ext}")
            box = (column * 160, row * 120, column * 160 + 160, row * 120 + 120)
            assert tile.size == (160, 120), (ext, tile.size)
            crop = source.crop(box)
            mean = sum(ImageStat.Stat(ImageChops.difference(tile.convert("RGB"), crop)).mean) / 3
            assert mean < 3.0, (ext, row, column, mean)
PY

# Ctrl+C: stops after the tiles in flight, each whole; no temporary file stays.
convert -size 3000x2000 plasma:fractal -depth 8 "$work/big.png"
env -u DISPLAY "$binary" split --grid 40x40 --jobs 2 --out "$work/cut" "$work/big.png" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do
  [ -n "$(ls -A "$work/cut/split_results_big" 2>/dev/null)" ] && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid" && rc=0 || rc=$?
[ "$rc" -eq 1 ] || fail "Ctrl+C: exit status $rc: $(cat "$work/err")"
grep -q '已取消导出' "$work/err" || fail "Ctrl+C: $(cat "$work/err")"
written=$(ls "$work/cut/split_results_big" | wc -l)
[ "$written" -lt 1600 ] || fail "Ctrl+C did not stop the export"
[ -z "$(ls -A "$work/cut/split_results_big" | grep '^\.' || true)" ] || fail "temporary files left"
for tile in "$work"/cut/split_results_big/*.png; do
  identify "$tile" >/dev/null 2>&1 || fail "broken tile $tile"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "batch mode: all checks passed"

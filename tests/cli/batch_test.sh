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

# Old tiles of an earlier export: kept and reported by default, removed when asked.
run --grid 3x3 --quiet --out "$work/old" "$work/a.png" 2>/dev/null || fail "3x3 export"
echo "mine" >"$work/old/split_results_a/notes.txt"
run --grid 2x2 --quiet --out "$work/old" "$work/a.png" 2>"$work/err" || fail "2x2 export"
[ "$(ls "$work/old/split_results_a" | wc -l)" -eq 10 ] || fail "old tiles not kept: $(ls "$work/old/split_results_a")"
grep -q '5 tiles of an earlier export' "$work/err" || fail "old tiles not reported: $(cat "$work/err")"
run --grid 2x2 --quiet --delete-old-tiles --out "$work/old" "$work/a.png" 2>"$work/err" || fail "delete export"
[ "$(ls "$work/old/split_results_a" | sort | tr '\n' ' ')" = "a_split_0_0.png a_split_0_1.png a_split_1_0.png a_split_1_1.png notes.txt " ] ||
  fail "--delete-old-tiles left: $(ls "$work/old/split_results_a")"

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

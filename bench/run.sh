#!/usr/bin/env bash
# Installs what the benchmark needs, builds it (Release), makes the test images from the GNOME
# backgrounds and prints the table of the program's figures beside PIL's.
#   bash bench/run.sh [--quick]
# --quick: only the export beside its peers, the first view, paging and the start-up (under 5
# minutes); the full run stays under 10 once the images are made (the first run makes them).
# The main figures come twice: with every core and pinned to two (a 2-core machine).
# Environment: BENCH_RUNS (default 3), BENCH_WORK (default /tmp/isp-bench-work, kept for the
# next run).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-bench"
work=${BENCH_WORK:-/tmp/isp-bench-work}
runs=${BENCH_RUNS:-3}
pil=/usr/bin/python3
quick=
[ "${1:-}" = --quick ] && quick=1

"$repo/scripts/install-deps.sh" build run test bench
# Real photos for the export beside its peers: the 5120x2880 wallpapers of Plasma's package.
"$repo/scripts/install-deps.sh" peers

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DISP_BENCH=ON >/dev/null
cmake --build "$build" -j"${BENCH_BUILD_JOBS:-8}" --target isp_bench image-splitter >/dev/null

# Test images, made once: 4096x4096 photo as JPEG and PNG, a 6000x4000 version of it, and ten
# 6000x4000 JPEGs from ten different backgrounds.
backgrounds=/usr/share/backgrounds/gnome
mkdir -p "$work"
make_6000x4000() {  # source.webp target
  local tmp="$work/tmp-6000.v"
  vips resize "$1" "$tmp" 1.46484375  # 4096 -> 6000
  vips crop "$tmp" "$2" 0 1000 6000 4000
  rm -f "$tmp"
}
if [ ! -f "$work/ready" ]; then
  echo "Preparing images in $work ..."
  photo="$backgrounds/pixels-l.webp"
  vips copy "$photo" "$work/photo.jpg[Q=90]"
  vips copy "$photo" "$work/photo.png"
  make_6000x4000 "$photo" "$work/big.jpg[Q=90]"
  vips copy "$work/big.jpg" "$work/big.png"
  i=0
  for source in "$backgrounds"/*.webp; do
    [ "$(vipsheader -f width "$source")" = 4096 ] || continue
    [ $i -lt 10 ] || break
    make_6000x4000 "$source" "$work/ten_$i.jpg[Q=90]"
    i=$((i + 1))
  done
  [ $i -eq 10 ] || { echo "only $i large backgrounds found" >&2; exit 1; }
  rm -rf "$work/many"
  mkdir -p "$work/many"
  (cd "$work/many" && seq -f "entry_%05g.png" 0 9999 | xargs touch)
  touch "$work/ready"
fi
# 200 photos of 24 MP: the 6000x4000 JPEG under 200 names.
photos200=${BENCH_PHOTOS:-/tmp/isp-bench-photos200}
if [ ! -f "$photos200/photo_199.jpg" ]; then
  mkdir -p "$photos200"
  for i in $(seq -w 0 199); do cp "$work/big.jpg" "$photos200/photo_$i.jpg"; done
fi
# 20000x20000 RGBA PNGs (1.5 GB and 3 GB decoded) of blocks of noise, which compress well.
if [ ! -f "$work/huge16.png" ]; then
  echo "Preparing the huge images in $work ..."
  vips gaussnoise "$work/noise.v" 200 200 --mean 128 --sigma 70
  vips cast "$work/noise.v" "$work/noise8.v" uchar
  vips bandjoin "$work/noise8.v $work/noise8.v $work/noise8.v $work/noise8.v" "$work/noise4.v"
  vips copy "$work/noise4.v" "$work/srgb4.v" --interpretation srgb
  vips zoom "$work/srgb4.v" "$work/huge8.png" 100 100
  vips cast "$work/noise4.v" "$work/wide4.v" ushort
  vips linear "$work/wide4.v" "$work/scaled4.v" 257 0 --uchar=false
  vips cast "$work/scaled4.v" "$work/wide4b.v" ushort
  vips copy "$work/wide4b.v" "$work/rgb16.v" --interpretation rgb16
  vips zoom "$work/rgb16.v" "$work/huge16.png" 100 100
  rm -f "$work"/*.v
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
wish_script="$results/bare.tcl"
echo 'wm title . bare_wish_window' >"$wish_script"
# How long each section took, for the closing lines (and for keeping the run within its time).
section_name=
section_start=$(date +%s.%N)
started=$section_start
section() {  # name of the section that starts now ("" at the end)
  local now
  now=$(date +%s.%N)
  if [ -n "$section_name" ]; then
    echo "section_${section_name}_s $(echo "$now - $section_start" | bc)" >>"$results/sections.txt"
  fi
  section_name=$1
  section_start=$now
}
# The main figures of the window: the first view, paging and a jump, the start-up and zoom,
# with every core and pinned to two cores (keys ending in _j2).
two_cores="taskset -c 0-1"
main_figures() {  # quick|full
  section first_view
  "$build/bench/isp_bench" core "$work" "$runs" first_view
  $two_cores "$build/bench/isp_bench" core "$work" "$runs" first_view | sed 's/^\([^ ]*\) /\1_j2 /'
  section paging
  "$repo/scripts/with-xvfb.sh" "$build/bench/isp_bench" memory "$work" page "$photos200"
  $two_cores "$repo/scripts/with-xvfb.sh" "$build/bench/isp_bench" memory "$work" page "$photos200" |
    sed 's/^\([^ ]*\) /\1_j2 /'
  if [ "$1" = full ]; then
    section zoom
    "$repo/scripts/with-xvfb.sh" "$build/bench/isp_bench" zoom "$work" "$runs"
    $two_cores "$repo/scripts/with-xvfb.sh" "$build/bench/isp_bench" zoom "$work" "$runs" |
      sed 's/^\([^ ]*\) /\1_j2 /'
  fi
}
startup_figures() {
  section startup
  "$repo/scripts/with-xvfb.sh" bash -c '
    set -e
    for round in 1 2; do  # the two programs take turns
      "$1/bench/isp_bench" startup "$3" app_startup_$round 图片分割工具 --until-icon \
        "$1/image-splitter"
      "$1/bench/isp_bench" startup "$3" wish_startup_$round bare_wish_window /usr/bin/wish8.6 "$4"
      taskset -c 0-1 "$1/bench/isp_bench" startup "$3" app_startup_j2_$round 图片分割工具 \
        --until-icon "$1/image-splitter"
      taskset -c 0-1 "$1/bench/isp_bench" startup "$3" wish_startup_j2_$round bare_wish_window \
        /usr/bin/wish8.6 "$4"
    done
  ' _ "$build" "$work" "$((runs * 3))" "$wish_script"
}

# ---- the export beside its peers: whole processes from the photos to the tiles -------------
# One photo in three grids and ten photos in one, with every core and with 2 (a 2-core
# machine: every tool pinned to two cores); each tool's tiles are checked against PIL's crops.
wallpapers=$(ls /usr/share/wallpapers/*/contents/images/5120x2880.* | sort)
mkdir -p "$work/wallpapers"
for source in $wallpapers; do
  name=$(echo "$source" | cut -d/ -f5)
  cp -n "$source" "$work/wallpapers/$name.${source##*.}"
done
ten_photos=$(ls "$work"/wallpapers/* | head -10)
one_photo=$(ls "$work"/wallpapers/*.jpg | head -1)
echo "Export beside its peers (the program's runs on one photo: $runs; PIL in one process 3; each other peer once) ..."
section peers
# shellcheck disable=SC2086
"$pil" "$repo/bench/peers.py" ${quick:+--quick} "$build/image-splitter" "$work" "$runs" \
  "$(nproc),2" "$one_photo" --ten $ten_photos | tee "$results/peers.txt"
if [ -n "$quick" ]; then
  # The first view of a 24 MP JPEG beside its full decode, paging decoded ahead and held, a
  # jump with End, and the start-up.
  main_figures quick >"$results/ours.txt"
  startup_figures >"$results/startup.txt"
  section ""
  cat "$results/ours.txt" "$results/startup.txt"
  cat "$results/sections.txt"
  echo "bench_total_s $(echo "$(date +%s.%N) - $started" | bc)"
  if [ -n "${BENCH_KEEP:-}" ]; then cp "$results"/*.txt "$BENCH_KEEP"/; fi
  exit 0
fi

# Each figure of ours runs right beside PIL's, so that both meet the same load on the machine.
echo "Running the figures (runs: $runs) ..."
ours="$results/ours.txt"
theirs="$results/pil.txt"
echo "load_before $(cut -d' ' -f1 /proc/loadavg)" >"$ours"
: >"$theirs"
bench="$build/bench/isp_bench"
pil_section() {  # section [runs]
  "$pil" "$repo/bench/pil_bench.py" "$work" "${2:-$runs}" "$1" >>"$theirs"
}
main_figures full >>"$ours"
pil_section first_view
section decode
# Decode: the two take turns, one run each, and the table shows the median of the turns.
for _ in $(seq "$runs"); do
  "$bench" core "$work" 1 decode >>"$ours"
  pil_section decode 1
done
section collect_gutters_recovery
"$bench" core "$work" "$runs" collect >>"$ours"
pil_section collect
"$bench" core "$work" "$runs" gutters >>"$ours"
"$bench" core "$work" "$runs" gap_gutters >>"$ours"
"$bench" core "$work" "$runs" recovery >>"$ours"
section many_checks
"$repo/scripts/with-xvfb.sh" "$bench" many "$work" "$runs" >>"$ours"
"$repo/scripts/with-xvfb.sh" "$bench" checks "$work" "$runs" >>"$ours"
section png
"$bench" png "$work" "$runs" >>"$ours"
pil_section png_tile 1
section huge
"$bench" huge huge8 "$work/huge8.png" >>"$ours"
"$bench" huge huge16 "$work/huge16.png" >>"$ours"
section render
for _ in 1 2; do
  "$repo/scripts/with-xvfb.sh" "$bench" gui "$work" "$runs" >>"$ours"
  pil_section render
done
ten=(ten_0.jpg ten_1.jpg ten_2.jpg ten_3.jpg ten_4.jpg ten_5.jpg ten_6.jpg ten_7.jpg ten_8.jpg
  ten_9.jpg)
slow=$((runs < 3 ? runs : 3))
section export
# PIL's export in one process varies little from run to run: once each.
"$bench" export "$work" export_1x1x2 1x2 "$slow" big.jpg >>"$ours"
pil_section export_1x1x2 1
"$bench" export "$work" export_1x4x4 4 "$slow" big.jpg >>"$ours"
pil_section export_1x4x4 1
"$bench" export "$work" export_1x8x8 8 "$slow" big.jpg >>"$ours"
pil_section export_1x8x8 1
"$bench" export "$work" export_10x4x4 4 1 "${ten[@]}" >>"$ours"
pil_section export_10x4x4
# JPEG and WebP beside PIL saving each crop at the same quality; blank skipping and trimming
# beside the same export without them.
"$bench" export "$work" export_1x4x4_jpeg 4 "$slow" --format=jpeg --quality=90 big.jpg >>"$ours"
pil_section export_1x4x4_jpeg
"$bench" export "$work" export_1x4x4_webp 4 "$slow" --format=webp --quality=90 big.jpg >>"$ours"
pil_section export_1x4x4_webp
# The same on two workers, as on a small machine.
"$bench" export "$work" export_1x4x4_jpeg_2w 4 "$slow" --format=jpeg --quality=90 --jobs=2 \
  big.jpg >>"$ours"
"$bench" export "$work" export_1x4x4_webp_2w 4 "$slow" --format=webp --quality=90 --jobs=2 \
  big.jpg >>"$ours"
"$bench" export "$work" export_1x4x4_blank_trim 4 "$slow" --skip-blank --trim big.jpg >>"$ours"
"$bench" export "$work" export_1x4x4_jpeg_blank_trim 4 "$slow" --format=jpeg --quality=90 \
  --skip-blank --trim big.jpg >>"$ours"
# The batch mode on the ten photos (beside the window's export of them, below), and its peak
# memory over the 200 photos under a budget.
section batch
ten_paths=()
for name in "${ten[@]}"; do ten_paths+=("$work/$name"); done
rm -rf "$work/out-batch"
"$bench" batch batch_10x4x4 "$slow" "$build/image-splitter" split --grid 4x4 --quiet \
  --delete-old-tiles --out "$work/out-batch" "${ten_paths[@]}" >>"$ours"
many_budget=${BENCH_BATCH_BUDGET:-1024}
echo "batch_many_photos $(ls "$photos200" | wc -l)" >>"$ours"
echo "batch_many_budget_mb $many_budget" >>"$ours"
"$bench" batch batch_many 1 "$build/image-splitter" split --grid 2x2 --format=jpeg --quiet \
  --delete-old-tiles --memory-budget="$many_budget" --out "$work/out-batch" "$photos200" >>"$ours"
rm -rf "$work/out-batch"
# Paging to a photo decoded ahead (beside PIL's decode + fit), the event loop during an export,
# and paging through 200 photos under a 2 GiB budget with an export of all of them.
section memory
pil_section page
"$repo/scripts/with-xvfb.sh" "$bench" memory "$work" stall "$photos200" >>"$ours"
# Fifty photos are already two and a half times the budget: the peak shows whether it holds.
"$repo/scripts/with-xvfb.sh" "$bench" memory "$work" walk "$photos200" 50 >>"$ours"
# Thumbnails of 1,000 photos of 24 MP (the 6000x4000 JPEG under 1,000 names, hard links) made in
# the background: total time and the longest event-loop turn while they come in.
photos1000=${BENCH_PHOTOS1000:-/tmp/isp-bench-photos1000}
if [ ! -f "$photos1000/photo_999.jpg" ]; then
  mkdir -p "$photos1000"
  for i in $(seq -w 0 999); do
    ln -f "$work/big.jpg" "$photos1000/photo_$i.jpg" 2>/dev/null ||
      cp "$work/big.jpg" "$photos1000/photo_$i.jpg"
  done
fi
"$repo/scripts/with-xvfb.sh" "$bench" memory "$work" thumbnails "$photos1000" >>"$ours"
startup_figures >"$results/startup.txt"
section ""
echo "load_after $(cut -d' ' -f1 /proc/loadavg)" >>"$ours"
echo "bench_total_s $(echo "$(date +%s.%N) - $started" | bc)" >>"$results/sections.txt"
echo
"$pil" "$repo/bench/report.py" "$results/ours.txt" "$results/pil.txt" "$results/startup.txt" \
  "$results/peers.txt" "$results/sections.txt"
if [ -n "${BENCH_KEEP:-}" ]; then cp "$results"/*.txt "$BENCH_KEEP"/; fi

#!/usr/bin/env bash
# Runs one fuzz target under AddressSanitizer + UndefinedBehaviorSanitizer with libFuzzer.
# Usage: scripts/fuzz.sh bmp|image|header|drop|json|jpeg_bands SECONDS
# Builds into build-fuzz/ (or $FUZZ_BUILD_DIR) with clang, seeds build-fuzz/corpus/TARGET from
# tests/fuzz/make_corpus.py, and keeps what it finds there. A crash input lands in
# build-fuzz/crashes/; copy it, small, into tests/fuzz/regressions/TARGET/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
case "$target" in bmp|image|header|drop|json|jpeg_bands) ;; *) echo "unknown fuzz target: $target" >&2; exit 2 ;; esac

scripts/install-deps.sh build test fuzz
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
if [ "${ISP_FUZZ_NO_BUILD:-}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DISP_FUZZ=ON -DISP_SANITIZE=ON -DISP_BENCH=OFF >/dev/null
  cmake --build "$build_dir" -j"${FUZZ_JOBS:-8}" --target "fuzz_$target"
fi

corpus=$build_dir/corpus
/usr/bin/python3 tests/fuzz/make_corpus.py "$corpus/seeds-$target"
mkdir -p "$corpus/$target" "$build_dir/crashes"
cp -n "$corpus/seeds-$target/$target"/* "$corpus/$target"/

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# libvips 8.14.1's thread pool can abort on its own assertion (vips_worker_allocate: !pool->stop)
# when a pipeline stops while another worker still allocates; one worker per pipeline keeps the
# fuzzers on the program's own faults.
# New inputs go to the first folder only; the saved regressions are read, never written.
exec "$build_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$build_dir/crashes/$target-" "$corpus/$target" "tests/fuzz/regressions/$target"

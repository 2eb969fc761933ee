#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a private Xvfb server.
# Set ISP_SANITIZE=ON for an AddressSanitizer + UndefinedBehaviorSanitizer build (in build-asan/).
# With CI=true or ISP_TSAN=ON the unit and image tests also run under ThreadSanitizer.
# With CI=true or ISP_FUZZ=ON each fuzz target then runs for ISP_FUZZ_SECONDS (60), all at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run test desktop windows
# The Windows half of the platform layer compiles too (cross compiler, no link).
scripts/check-windows-platform.sh
if [ "${ISP_SANITIZE:-OFF}" = "ON" ]; then
  export BUILD_DIR=build-asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  scripts/build.sh -DISP_SANITIZE=ON -DISP_BENCH=OFF
else
  export BUILD_DIR=build
  scripts/build.sh
fi
scripts/with-xvfb.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"

# With CI=true or ISP_TSAN=ON the unit and image tests (the worker threads of the export and the
# image layer) run again under ThreadSanitizer, in build-tsan/. The suppressions name only
# libraries this project does not build.
tsan_options="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1"
run_tsan() {
  local log
  log=$(mktemp)
  if TSAN_OPTIONS=$tsan_options "$@" >"$log" 2>&1; then
    echo "$1: $(grep -E '^\[  PASSED  \]' "$log" || true)"
    rm -f "$log"
    return 0
  fi
  # Older sanitizer runtimes cannot map their shadow memory under a large address-space
  # randomisation; without randomisation they can.
  if grep -q "unexpected memory mapping" "$log" && setarch "$(uname -m)" -R true 2>/dev/null; then
    rm -f "$log"
    TSAN_OPTIONS=$tsan_options setarch "$(uname -m)" -R "$@"
    return
  fi
  cat "$log" >&2
  rm -f "$log"
  return 1
}
if [ "${CI:-}" = true ] || [ "${ISP_TSAN:-OFF}" = ON ]; then
  tsan_dir=${TSAN_BUILD_DIR:-build-tsan}
  cmake -S . -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DISP_SANITIZE=OFF -DISP_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build "$tsan_dir" -j"$(nproc)" --target unit_tests image_tests
  # The tests expect to run where ctest runs them.
  (cd "$tsan_dir/tests" && run_tsan ./unit_tests && run_tsan ./image_tests)
  echo "unit and image tests ran under ThreadSanitizer without a report"
fi

if [ "${CI:-}" = true ] || [ "${ISP_FUZZ:-OFF}" = ON ]; then
  scripts/install-deps.sh fuzz
  fuzz_dir=${FUZZ_BUILD_DIR:-build-fuzz}
  CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DISP_FUZZ=ON -DISP_SANITIZE=ON -DISP_BENCH=OFF >/dev/null
  cmake --build "$fuzz_dir" -j"$(nproc)" --target fuzz_bmp fuzz_image fuzz_header fuzz_drop fuzz_json \
    fuzz_jpeg_bands
  targets=(bmp image header drop json jpeg_bands)
  pids=()
  for target in "${targets[@]}"; do
    FUZZ_BUILD_DIR=$fuzz_dir ISP_FUZZ_NO_BUILD=1 scripts/fuzz.sh "$target" "${ISP_FUZZ_SECONDS:-60}" \
      >"$fuzz_dir/fuzz-$target.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "fuzz target ${targets[$i]} failed:" >&2
      tail -n 60 "$fuzz_dir/fuzz-${targets[$i]}.log" >&2
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] && echo "fuzz targets ran ${ISP_FUZZ_SECONDS:-60} s each without a finding"
  exit "$failed"
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a private Xvfb server.
# Set ISP_SANITIZE=ON for an AddressSanitizer + UndefinedBehaviorSanitizer build (in build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build run test desktop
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

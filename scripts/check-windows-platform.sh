#!/usr/bin/env bash
# Compiles the Windows half of src/platform with the MinGW-w64 cross compiler (syntax and
# warnings only, nothing is linked), so that it cannot rot on a Linux machine.
# Needs g++-mingw-w64-x86-64: scripts/install-deps.sh windows
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${MINGW_CXX:-x86_64-w64-mingw32-g++}
command -v "$compiler" >/dev/null || { echo "$compiler not found (scripts/install-deps.sh windows)" >&2; exit 1; }
# Every Windows file, and the files meant for both systems (those without a _posix twin).
sources=()
for source in src/platform/*.cpp; do
  case "$source" in
    *_posix.cpp) ;;
    *) sources+=("$source") ;;
  esac
done
status=0
for source in "${sources[@]}"; do
  "$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -Isrc "$source" || status=1
done
[ $status -eq 0 ] && echo "Windows platform files compile (${#sources[@]} files)"
exit $status

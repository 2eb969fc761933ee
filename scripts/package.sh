#!/usr/bin/env bash
# Builds the program and makes the Debian package build/image-splitter_{version}_amd64.deb,
# its library dependencies computed from the binary (dpkg-shlibdeps).
# With --check it then lists the package's contents and runs lintian on it (errors fail).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build package
export BUILD_DIR=${BUILD_DIR:-build}
scripts/build.sh
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
package="$BUILD_DIR/image-splitter_${version}_$(dpkg --print-architecture).deb"
[ -f "$package" ] || { echo "cpack made no $package" >&2; exit 1; }
echo "$package"
if [ "${1:-}" = "--check" ]; then
  dpkg-deb --info "$package"
  dpkg-deb -c "$package"
  # Warnings are reported but do not fail; errors do.
  lintian --fail-on error "$package"
fi

#!/usr/bin/env bash
# Installs the Debian packages this project needs that are missing; installs nothing when all
# are there. Usage: scripts/install-deps.sh [build] [run] [test] [desktop] [package] [bench] [peers]
# [fuzz] [windows]   (default: build run)
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build run)

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=(build-essential cmake pkg-config tcl8.6-dev tk8.6-dev libvips-dev libjpeg-dev libwebp-dev libdeflate-dev libgtest-dev librsvg2-bin) ;;
    run) packages+=(tkdnd fonts-wqy-microhei) ;;
    test) packages+=(xvfb xauth x11-utils imagemagick xdotool python3-pil pngcheck) ;;
    desktop) packages+=(desktop-file-utils appstream) ;;
    package) packages+=(dpkg-dev file lintian) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    windows) packages+=(g++-mingw-w64-x86-64) ;;
    bench) packages+=(python3-pil gnome-backgrounds imagemagick xvfb x11-utils libvips-tools) ;;
    peers) packages+=(plasma-workspace-wallpapers util-linux findutils) ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

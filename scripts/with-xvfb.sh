#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server, started here and stopped after.
# ISP_XVFB_SCREEN (default 1600x1000x24) and ISP_XVFB_DPI (default 96, so that the toolkit's
# scaling is the 96-dpi one the window is designed for) shape the screen.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${ISP_XVFB_SCREEN:-1600x1000x24}" -dpi "${ISP_XVFB_DPI:-96}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display_number <"$fifo"
export DISPLAY=":$display_number"
# The server is up only once it accepts a client.
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }
"$@"

#!/usr/bin/env bash
# Start-up time and memory of build/vantro under a private Xvfb (no window manager).
#   bench/footprint.sh [build dir=build] [seconds=60]
set -euo pipefail
build=${1:-build}
dir=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$dir/display") XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$build/bench/footprint" "$build/vantro" "${2:-60}"

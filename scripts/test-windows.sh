#!/usr/bin/env bash
# Builds the Qt-free libraries (engine, run log, path normalisers) and their
# tests for Windows with MinGW-w64, and runs the tests under Wine in a Wine
# prefix of its own inside the build folder. Fails when any test fails.
#   bash scripts/test-windows.sh [build-folder]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELMORA_WITH_GUI=OFF
cmake --build "$build" -j "$jobs"

# Console programs only: no display, no offer to install Mono or Gecko, no
# debug chatter.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# One Wine server for the whole suite instead of one per test program (a
# server left over from an interrupted run goes first); it is stopped
# however the tests end, which also writes the prefix's registry out.
wineserver --kill 2>/dev/null || true
wineserver --persistent
trap 'wineserver --kill' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi

ctest --test-dir "$build" --output-on-failure -j "$jobs"

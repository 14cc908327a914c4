#!/usr/bin/env bash
# Cross-builds Velmora for 64-bit Windows (the preset windows of
# CMakePresets.json) against the Qt of scripts/build-qt-windows.sh (built
# once, then taken from its cache) and packs
# dist/velmora-<version>-windows-x64.zip.
#   bash scripts/build-windows.sh [build-folder] [target...]
# The targets default to velmora alone; test-windows.sh asks for all.
# VELMORA_WINDOWS_QT, when set, names a Qt for Windows of one's own (its
# install prefix) to use instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
build=${1:-build-windows}
shift || true
targets=("${@:-velmora}")

start=$(date +%s)
VELMORA_WINDOWS_QT=${VELMORA_WINDOWS_QT:-$(bash scripts/build-qt-windows.sh)}
export VELMORA_WINDOWS_QT
qt_ready=$(date +%s)

# The preset's generator is Ninja: a folder configured with another
# generator, or against another Qt, is configured anew.
if [ -f "$build/CMakeCache.txt" ] && { ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" ||
  ! grep -qx "Qt6_DIR:PATH=$VELMORA_WINDOWS_QT/lib/cmake/Qt6" "$build/CMakeCache.txt"; }; then
  rm -rf "$build"
fi
cmake --preset windows -B "$build" >/dev/null
cmake --build "$build" -j "$(cpu_count)" --target "${targets[@]}"
built=$(date +%s)

bash scripts/package-windows.sh "$build" "$VELMORA_WINDOWS_QT"
echo "build-windows: Qt ready in $((qt_ready - start)) s, Velmora built in $((built - qt_ready)) s," \
  "packed in $(($(date +%s) - built)) s"

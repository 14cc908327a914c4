#!/usr/bin/env bash
# Cross-builds Velmora for 64-bit Windows against the Qt of
# scripts/build-qt-windows.sh (built once, then taken from its cache) and
# packs dist/velmora-<version>-windows-x64.zip.
#   bash scripts/build-windows.sh [build-folder] [target...]
# The targets default to velmora alone; test-windows.sh asks for all.
# VELMORA_WINDOWS_QT, when set, names a Qt for Windows of one's own (its
# install prefix) to use instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
targets=("${@:-velmora}")
jobs=$(nproc 2>/dev/null || echo 2)

start=$(date +%s)
qt=${VELMORA_WINDOWS_QT:-$(bash scripts/build-qt-windows.sh)}
qt_ready=$(date +%s)

# A folder left by an older, Makefile-based Windows build, or built against
# another Qt, goes first.
if [ -f "$build/CMakeCache.txt" ] && { ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" ||
  ! grep -qx "Qt6_DIR:PATH=$qt/lib/cmake/Qt6" "$build/CMakeCache.txt"; }; then
  rm -rf "$build"
fi
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVELMORA_WINDOWS_QT="$qt" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DVELMORA_WITH_GUI=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
built=$(date +%s)

bash scripts/package-windows.sh "$build" "$qt"
echo "build-windows: Qt ready in $((qt_ready - start)) s, Velmora built in $((built - qt_ready)) s," \
  "packed in $(($(date +%s) - built)) s"

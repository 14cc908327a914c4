#!/usr/bin/env bash
# Builds Velmora and all its tests for Windows with MinGW-w64 against the
# Windows Qt (scripts/build-windows.sh, which also packs the zip), runs the
# tests under Wine in a Wine prefix of its own inside the build folder (the
# engine's suite, the run log's and the window's, these on Qt's offscreen
# platform), then the packaged program's smoke test
# (scripts/smoke-test-windows.sh). Fails when any test fails.
#   bash scripts/test-windows.sh [build-folder]   (default: build-windows)
# CTEST_FILTER, when set, runs only the tests whose names match it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
source scripts/lib/wine-env.sh
build=${1:-build-windows}

bash scripts/build-windows.sh "$build" all
started=$SECONDS

use_wine_prefix "$PWD/$build/wineprefix"
unset DISPLAY WAYLAND_DISPLAY
# The window's tests draw on Qt's offscreen platform (cmake/wine-run.sh hands
# QT_* variables to the Windows programs).
export QT_QPA_PLATFORM=offscreen
# Qt's offscreen platform on Windows reads its fonts from one folder: the
# fonts the window asks for (Japanese text, pictographs).
fonts=$PWD/$build/fonts
mkdir -p "$fonts"
for font in /usr/share/fonts/opentype/noto/NotoSansCJK-{Regular,Bold}.ttc \
            /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf; do
  [ -f "$font" ] && ln -sf "$font" "$fonts/"
done
export QT_QPA_FONTDIR="Z:$fonts"

# One Wine server for the whole suite, stopped however the tests end.
start_wine_server
trap stop_wine_server EXIT

status=0
ctest --test-dir "$build" --output-on-failure -j "$(cpu_count)" ${CTEST_FILTER:+-R "$CTEST_FILTER"} || status=$?
# The figures a suite prints for its reader (what an unchanged rerun costs),
# which ctest keeps to itself for a test that passes.
grep -ah '^rerun ' "$build/Testing/Temporary/LastTest.log" || true
[ "$status" -eq 0 ] || exit "$status"
stop_wine_server
trap - EXIT
echo "test-windows: Wine suites in $((SECONDS - started)) s"

if [ -z "${CTEST_FILTER:-}" ]; then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  started=$SECONDS
  bash scripts/smoke-test-windows.sh "dist/velmora-$version-windows-x64.zip" "$build"
  echo "test-windows: smoke test in $((SECONDS - started)) s"
fi

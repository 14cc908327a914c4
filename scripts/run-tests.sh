#!/usr/bin/env bash
# Runs every registered test. GUI tests need a display: without one, the
# script runs itself again under a virtual X server.
#   bash scripts/run-tests.sh [build-folder] [--preset test-preset]
# With a test preset of CMakePresets.json (its environment and filter), the
# build folder is the preset's. CTEST_FILTER, when set, runs only the tests
# whose names match it.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24' bash "$0" "$build" "${@:2}"
fi
ctest --test-dir "$build" "${@:2}" --output-on-failure -j "$(cpu_count)" ${CTEST_FILTER:+-R "$CTEST_FILTER"}
# What the fault sweep covered, from the tests' own output.
grep -h "^fault sweep:" "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true

#!/usr/bin/env bash
# Runs every registered test. GUI tests need a display: without one, the
# whole run goes under a virtual X server.
set -euo pipefail
build=${1:-build}
run_ctest() { ctest --test-dir "$build" --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" ${CTEST_FILTER:+-R "$CTEST_FILTER"}; }
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  export -f run_ctest
  export build
  xvfb-run -a -s '-screen 0 1280x1024x24' bash -c run_ctest
else
  run_ctest
fi

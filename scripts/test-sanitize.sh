#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the run-control tests under ThreadSanitizer. Uninstrumented system
# libraries (fontconfig, Qt's platform plugins) hold memory until exit on
# purpose; the suppressions name them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
supp="$PWD/scripts/sanitizers"

cmake -S . -B build-asan -DVELMORA_SANITIZE=address,undefined -DVELMORA_WITH_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$supp/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 bash scripts/run-tests.sh build-asan

if [ "${SANITIZE_THREADS:-1}" = 1 ]; then
  cmake -S . -B build-tsan -DVELMORA_SANITIZE=thread -DVELMORA_WITH_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target run_control_tests
  TSAN_OPTIONS="halt_on_error=1:suppressions=$supp/tsan.supp" CTEST_FILTER=run_control \
    bash scripts/run-tests.sh build-tsan
fi

#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the run-control tests under ThreadSanitizer (the presets asan and tsan
# of CMakePresets.json, whose test presets carry the sanitizers' options).
# Uninstrumented system libraries (fontconfig, Qt's platform plugins) hold
# memory until exit on purpose; the suppressions name them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

configure_preset asan >/dev/null
cmake --build --preset asan -j "$(cpu_count)"
# AddressSanitizer makes every frame several times larger: the tests that
# walk the deepest trees on their own main thread get the stack the program
# gives its worker thread (64 MiB), or as much as the system allows.
ulimit -s 65536 2>/dev/null || ulimit -s hard
bash scripts/run-tests.sh build-asan --preset asan

if [ "${SANITIZE_THREADS:-1}" = 1 ]; then
  configure_preset tsan >/dev/null
  cmake --build --preset tsan -j "$(cpu_count)"
  bash scripts/run-tests.sh build-tsan --preset tsan
fi

#!/usr/bin/env bash
# make chaos: the mirror engine against a randomised adversary for
# CHAOS_SECONDS (600), then one summary line. chaos/chaos.py lists the
# settings; CHAOS_ENGINE=PATH attacks another build instead of this one's.
# CHAOS_WINE=1 (make chaos-wine) attacks the Windows engine under Wine.
#
# Runs as root: the adversary mounts file systems. Every mount is made in a
# mount and PID namespace of this run's own, so that the mounts vanish and
# every process of the run ends with it, whatever stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

[ "$(id -u)" -eq 0 ] || { echo "chaos: needs root (it mounts file systems)" >&2; exit 1; }

if [ "${CHAOS_WINE:-}" = 1 ]; then
  # The Windows engine driver, cross-built without Qt, under Wine.
  bash scripts/install-deps.sh chaos windows
  source scripts/lib/wine-env.sh
  if [ -z "${CHAOS_ENGINE:-}" ]; then
    cmake -S . -B build-win-engine -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DVELMORA_WITH_GUI=OFF -DVELMORA_WITH_TESTS=OFF >/dev/null
    cmake --build build-win-engine -j "${JOBS:-$(cpu_count)}" --target velmora_bench
    export CHAOS_ENGINE=$PWD/build-win-engine/bench/velmora_bench.exe
  fi
  WINEPATH=$(mingw_runtime_winepath)
  export WINEPATH
else
  bash scripts/install-deps.sh chaos
  if [ -z "${CHAOS_ENGINE:-}" ]; then
    configure_preset bench >/dev/null
    cmake --build --preset bench -j "${JOBS:-$(cpu_count)}"
    export CHAOS_ENGINE=$PWD/build-bench/bench/velmora_bench
  fi
fi

exec unshare --mount --propagation private --pid --fork --mount-proc python3 chaos/chaos.py

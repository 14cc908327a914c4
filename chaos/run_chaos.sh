#!/usr/bin/env bash
# make chaos: the mirror engine against a randomised adversary for
# CHAOS_SECONDS (600), then one summary line. chaos/chaos.py lists the
# settings; CHAOS_ENGINE=PATH attacks another build instead of this one's.
#
# Runs as root: the adversary mounts file systems. Every mount is made in a
# mount and PID namespace of this run's own, so that the mounts vanish and
# every process of the run ends with it, whatever stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh

[ "$(id -u)" -eq 0 ] || { echo "chaos: needs root (it mounts file systems)" >&2; exit 1; }
bash scripts/install-deps.sh chaos

if [ -z "${CHAOS_ENGINE:-}" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "${JOBS:-$(cpu_count)}"
  export CHAOS_ENGINE=$PWD/build-bench/bench/velmora_bench
fi

exec unshare --mount --propagation private --pid --fork --mount-proc python3 chaos/chaos.py

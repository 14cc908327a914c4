#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the preset fuzz of
# CMakePresets.json, in build-fuzz/) and runs each for FUZZ_SECONDS (default
# 60), starting from the seed corpora in fuzz/corpus; FUZZ_TARGETS names a
# subset.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
configure_preset fuzz >/dev/null
targets=(${FUZZ_TARGETS:-fuzz_folder_paths fuzz_window_position fuzz_log_merge})
cmake --build "$build" -j "$(cpu_count)" --target "${targets[@]}"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n "fuzz/corpus/${target#fuzz_}"/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${seconds}s"
  status=0
  QT_QPA_PLATFORM=offscreen "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$build/" -print_final_stats=1 "$corpus" >"$build/$target.log" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|^Done|ERROR|SUMMARY' "$build/$target.log" || true
  if [ "$status" -ne 0 ]; then echo "$target failed; see $build/$target.log"; exit 1; fi
done

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS
# (default 60), starting from the seed corpora in fuzz/corpus; FUZZ_TARGETS
# names a subset.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_WITH_TESTS=OFF -DVELMORA_FUZZ=ON "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
targets=(${FUZZ_TARGETS:-fuzz_folder_paths fuzz_window_position fuzz_log_merge})
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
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

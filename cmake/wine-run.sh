#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross-build's emulator).
# A program that crashes fails here even where Wine, after its debugger's
# report, ends it with status 0.
set -uo pipefail

# The DLLs the programs load: the compiler's runtime and, for the window's
# tests, the Windows Qt (VELMORA_WINDOWS_QT, set by the toolchain file).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/wine-env.sh"
WINEPATH=$(mingw_runtime_winepath)
[ -n "${VELMORA_WINDOWS_QT:-}" ] && WINEPATH+=";$(windows_path "$VELMORA_WINDOWS_QT/bin")"
export WINEPATH

# Wine keeps the host's QT_* variables from Windows programs and passes
# WINEQT_* on as QT_* instead: the test's own settings (QT_QPA_PLATFORM) go
# that way.
for name in $(compgen -e); do
  if [[ $name == QT_* ]]; then export "WINE$name=${!name}"; fi
done

# Now and then, on a loaded machine, Wine ends a program with a failing
# status before the program has printed a single byte (no test has run, and
# Wine, kept quiet, says nothing of why). Such a start is tried again; a
# program that prints anything at all, or fails silently every time, keeps
# its result.
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$output" 2>"$errors"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ -s "$errors" ] || [ "$attempt" -eq 3 ]; then
    break
  fi
  echo "wine-run: Wine ended $1 with status $status before it printed anything; starting it again" >&2
done
cat "$output"
cat "$errors" >&2
if grep -q '^wine: Unhandled' "$errors"; then
  exit 1
fi
exit "$status"

#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross-build's emulator).
# A program that crashes fails here even where Wine, after its debugger's
# report, ends it with status 0.
set -uo pipefail
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
wine "$@" 2>"$errors"
status=$?
cat "$errors" >&2
if grep -q '^wine: Unhandled' "$errors"; then
  exit 1
fi
exit "$status"

#!/usr/bin/env bash
# Runs the packaged Windows program as a user would, under Wine on a virtual
# display: unpacks the zip into a fresh folder of a fresh Wine prefix, starts
# velmora.exe there with a settings file naming two Z:\ folders, mirrors them
# with F9, closes with Ctrl+Q, starts again, and saves a screenshot of the
# window in the build folder (velmora-windows.png).
#   bash scripts/smoke-test-windows.sh <zip> [build-folder]
# Every step waits on a condition with a time limit; nothing relies on a
# fixed delay.
set -euo pipefail
zip_file=$(realpath "$1")
build=$(realpath "${2:-build-windows}")
# A display of its own: a virtual X server, without a window manager.
if [ -z "${SMOKE_DISPLAY_READY:-}" ]; then
  SMOKE_DISPLAY_READY=1 exec xvfb-run -a -s '-screen 0 1280x1024x24' bash "$(realpath "$0")" "$zip_file" "$build"
fi

LIMIT=${SMOKE_LIMIT:-180}  # seconds for each step
TITLE='Velmora - バックアップツール'

work=$build/smoke
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH

fail() { echo "smoke test: FAILED: $*" >&2; exit 1; }
step() { echo "smoke test: $*"; }
# Polls a command until it succeeds or the step's time runs out.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + LIMIT))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what (waited $LIMIT s)"
    sleep 0.2
  done
}
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

mkdir -p "$WINEPREFIX"
# One Wine server for both starts; stopped however the test ends.
wineserver --persistent
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  wineserver --kill 2>/dev/null || true
}
trap cleanup EXIT
started=$SECONDS
wineboot --init >/dev/null 2>&1
step "fresh Wine prefix in $((SECONDS - started)) s"

# The program in a fresh folder of the prefix's drive C:.
folder=$WINEPREFIX/drive_c/Velmora
mkdir -p "$folder"
unzip -q "$zip_file" -d "$folder"
program_dir=$(dirname "$(find "$folder" -name velmora.exe)")

# Two folders on Z: (the Linux file system): a source tree and a target that
# has a stale file and lacks the rest.
source=$work/source
target=$work/target
mkdir -p "$source/写真/2024" "$source/empty" "$target/old"
printf 'first\n' >"$source/a.txt"
printf '日本語\n' >"$source/写真/2024/b.txt"
head -c 300000 /dev/urandom >"$source/写真/2024/c.bin"
printf 'stale\n' >"$target/old/gone.txt"
# Written with a bare LF: the program saves it again, with CR LF, at the start
# of the run.
printf '%s\n%s' "$(windows_path "$source")" "$(windows_path "$target")" >"$program_dir/velmora_config.txt"

# Starts velmora.exe from its own folder, as Explorer does, and waits for
# its window; sets $program_pid and $window.
start_program() {
  (cd "$program_dir" && exec wine velmora.exe) &
  program_pid=$!
  window=
  local deadline=$((SECONDS + LIMIT))
  while [ -z "$window" ]; do
    kill -0 "$program_pid" 2>/dev/null || fail "velmora.exe ended before its window appeared"
    [ $SECONDS -lt $deadline ] || fail "no window titled \"$TITLE\" (waited $LIMIT s)"
    window=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] || sleep 0.2
  done
  [ "$(xdotool getwindowname "$window")" = "$TITLE" ] || fail "window title $(xdotool getwindowname "$window")"
}

# Without a window manager nothing activates the window: focus it and press
# the keys again until what they do has happened.
press_until() {
  local keys=$1 what=$2
  shift 2
  local deadline=$((SECONDS + LIMIT))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what after pressing $keys (waited $LIMIT s)"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$keys"
    local retry=$((SECONDS + 5))
    until "$@" || [ $SECONDS -ge $retry ]; do sleep 0.2; done
  done
}
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
# Ctrl+Q, then the program's exit status must be 0.
close_with_ctrl_q() {
  press_until ctrl+q "velmora.exe did not end" program_ended
  local status=0
  wait "$program_pid" || status=$?
  program_pid=
  [ "$status" -eq 0 ] || fail "velmora.exe ended with status $status"
}
window_corner() { xdotool getwindowgeometry "$window" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'; }
has_crlf_only() { perl -0777 -ne 'exit(/\r\n/ && !/(?<!\r)\n/ ? 0 : 1)' "$1"; }
run_logged() { [ -s "$program_dir/kiroku.txt" ]; }
trees_equal() { diff -r "$source" "$target" >/dev/null 2>&1; }

started=$SECONDS
start_program
step "window \"$TITLE\" up in $((SECONDS - started)) s"

press_until F9 "no run log written" run_logged
wait_for "target differs from source" trees_equal
has_crlf_only "$program_dir/kiroku.txt" || fail "kiroku.txt has line ends other than CR LF"
has_crlf_only "$program_dir/velmora_config.txt" || fail "velmora_config.txt has line ends other than CR LF"
grep -q . "$program_dir/kiroku.txt" || fail "kiroku.txt is empty"
step "F9 mirrored the folders; kiroku.txt and velmora_config.txt have CR LF"

# The finished run's window, as a user sees it.
import -window "$window" "$build/velmora-windows.png"
step "screenshot $build/velmora-windows.png"

xdotool windowmove --sync "$window" 137 91 || true
wait_for "window not moved" test "$(window_corner)" = "137 91"
close_with_ctrl_q
[ -s "$program_dir/velmora_pos.json" ] || fail "no velmora_pos.json beside velmora.exe"
step "Ctrl+Q ended it with status 0; velmora_pos.json: $(cat "$program_dir/velmora_pos.json")"

start_program
[ "$(window_corner)" = "137 91" ] || fail "started again at $(window_corner), closed at 137 91"
step "started again where it was closed"
close_with_ctrl_q
step "passed in $((SECONDS - started)) s"

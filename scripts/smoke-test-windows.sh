#!/usr/bin/env bash
# Runs the packaged Windows program as a user would, under Wine on a virtual
# display, in two locales: the developer's own and Japanese (ja_JP.UTF-8,
# ANSI code page 932, as our users' Windows). In each it unpacks the zip into
# a fresh folder whose name is Japanese and holds a space, in a fresh Wine
# prefix, starts velmora.exe there with a settings file naming two Z:\
# folders with Japanese names, mirrors them with F9 (Japanese names and one
# that code page 932 cannot hold), checks that the one record, for a broken
# link where a folder belongs, is a CR LF line in the locale's language with
# the system's own reason, opens kiroku.txt through the log link with
# the .txt association that every Windows has, closes with Ctrl+Q, starts
# again, and saves a screenshot of the window in the build folder
# (velmora-windows-<locale>.png).
#   bash scripts/smoke-test-windows.sh <zip> [build-folder]
# Every step waits on a condition with a time limit; nothing relies on a
# fixed delay.
set -euo pipefail
source "$(dirname "$0")/lib/wine-env.sh"
zip_file=$(realpath "$1")
build=$(realpath "${2:-build-windows}")
# A display of its own: a virtual X server, without a window manager.
if [ -z "${SMOKE_DISPLAY_READY:-}" ]; then
  SMOKE_DISPLAY_READY=1 exec xvfb-run -a -s '-screen 0 1280x1024x24' bash "$(realpath "$0")" "$zip_file" "$build"
fi

JAPANESE=ja_JP.UTF-8
# One whole run per locale, each in a process of its own.
if [ -z "${SMOKE_LOCALE:-}" ]; then
  own=${LC_ALL:-${LANG:-C}}
  for locale in "$own" "$JAPANESE"; do
    [ "$locale" != "$JAPANESE" ] || [ "$own" != "$JAPANESE" ] || continue
    SMOKE_LOCALE=$locale bash "$(realpath "$0")" "$zip_file" "$build"
  done
  exit 0
fi
# scripts/install-deps.sh windows makes the Japanese locale.
if [ "$SMOKE_LOCALE" = "$JAPANESE" ] && [ "$(LC_ALL=$JAPANESE locale charmap 2>/dev/null)" != UTF-8 ]; then
  echo "smoke test: the locale $JAPANESE is missing (bash scripts/install-deps.sh windows makes it)" >&2
  exit 1
fi
export LC_ALL=$SMOKE_LOCALE
unset LANGUAGE
tag=${SMOKE_LOCALE//[^A-Za-z0-9._-]/_}

LIMIT=${SMOKE_LIMIT:-180}  # seconds for each step
TITLE='Velmora - バックアップツール'

work=$build/smoke-$tag
rm -rf "$work"
mkdir -p "$work"
use_wine_prefix "$work/wineprefix"

fail() { echo "smoke test ($SMOKE_LOCALE): FAILED: $*" >&2; exit 1; }
step() { echo "smoke test ($SMOKE_LOCALE): $*"; }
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

program_pid=
viewer_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
  stop_wine_server
}
trap cleanup EXIT
started=$SECONDS
# One Wine server for both starts; stopped however the test ends.
start_wine_server
# Every Windows opens a .txt file with Notepad (.txt -> txtfile -> Notepad);
# a fresh Wine prefix lacks the first link of that chain.
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
wine reg add 'HKCR\txtfile\shell\open\command' /ve /t REG_EXPAND_SZ \
  /d '%SystemRoot%\system32\notepad.exe "%1"' /f >/dev/null 2>&1
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null | tr -dc '0-9')
step "fresh Wine prefix in $((SECONDS - started)) s, ANSI code page $acp"

# The program in a fresh folder of the prefix's drive C:, with a Japanese
# name that holds a space.
folder="$WINEPREFIX/drive_c/Velmora テスト"
mkdir -p "$folder"
unzip -q "$zip_file" -d "$folder"
program_dir=$(dirname "$(find "$folder" -name velmora.exe)")

# Two folders on Z: (the Linux file system): a source tree and a target that
# has a stale file and lacks the rest. "한글 café" is a name that code page
# 932 cannot hold.
source=$work/コピー元
target=$work/コピー先
mkdir -p "$source/写真/2024" "$source/empty" "$source/書類" "$target/old"
printf 'first\n' >"$source/a.txt"
printf '日本語\n' >"$source/写真/2024/b.txt"
head -c 300000 /dev/urandom >"$source/写真/2024/c.bin"
printf 'hangul\n' >"$source/書類/한글 café.txt"
printf 'stale\n' >"$target/old/gone.txt"
# A broken link in the target where the source has a folder: the folder
# cannot be made, and the run records why in the system's own words.
mkdir -p "$source/保管/中"
printf 'kept\n' >"$source/保管/中/d.txt"
ln -s /nonexistent/保管 "$target/保管"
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
trees_equal() { diff -r -x 保管 "$source" "$target" >/dev/null 2>&1; }
# The broken link's record: one CR LF line of UTF-8 whose reason, in the
# Japanese locale, is the system's Japanese text.
record_is_readable() {
  local log=$1 head="  - [フォルダ作成失敗] $(windows_path "$target")\\保管 ("
  LC_ALL=C grep -q $'\xEF\xBF\xBD' "$log" && fail "kiroku.txt holds U+FFFD: $(cat "$log")"
  local line
  line=$(grep -F -- "$head" "$log") || fail "kiroku.txt lacks the record for 保管: $(cat "$log")"
  [ "$(grep -cF -- "$head" "$log")" -eq 1 ] || fail "more than one record for 保管: $(cat "$log")"
  [[ $line == *")"$'\r' ]] || fail "the record for 保管 is not one CR LF line: $line"
  local reason=${line#"$head"}
  reason=${reason%$')\r'}
  [ -n "$reason" ] || fail "the record for 保管 has no reason"
  if [ "$SMOKE_LOCALE" = "$JAPANESE" ]; then
    LC_ALL=C grep -qP '[\x80-\xFF]' <<<"$reason" || fail "the reason is not in Japanese: $reason"
  fi
  echo "$reason"
}

# Where the log link is in the window: the middle of the text above its
# underline, the only thin horizontal line in the link's blue (#2b6cb0)
# between 60 and 300 pixels long (the buttons are filled, a focused field's
# border is longer).
link_point() {
  convert "$1" -depth 8 txt:- | awk '
    NR > 1 && /#2B6CB0/ { split($1, at, /[,:]/); blue[at[1], at[2]] = 1; if (at[1] > width) width = at[1] }
    END {
      for (key in blue) { split(key, at, SUBSEP); if (at[2] > height) height = at[2] }
      for (y = 0; y <= height; y++) {
        run = 0
        for (x = 0; x <= width + 1; x++) {
          if ((x, y) in blue) { if (!run) start = x; run++; continue }
          if (run >= 60 && run <= 300) {
            near = 0
            for (i = start; i < x; i++) near += ((i, y - 3) in blue) + ((i, y + 3) in blue)
            if (near < run / 2) { print int(start + run / 2), y - 5; exit }
          }
          run = 0
        }
      }
    }'
}
# The program that has this run's kiroku.txt open: its process id, found by
# its command line, which names the file on drive C:.
log_viewer() {
  local relative=${program_dir#"$WINEPREFIX/drive_c"} cmdline
  local file=${relative//\//\\}\\kiroku.txt
  for cmdline in /proc/[0-9]*/cmdline; do
    case "$({ tr '\0' ' ' <"$cmdline"; } 2>/dev/null)" in
      *[Nn][Oo][Tt][Ee][Pp][Aa][Dd].[Ee][Xx][Ee]*"C:$file"*) viewer_pid=${cmdline//[^0-9]/}; return 0 ;;
    esac
  done
  return 1
}
error_box_shown() { xdotool search --onlyvisible --name '^エラー$' >/dev/null 2>&1; }
# Clicks the log link; then Notepad must be running with kiroku.txt.
open_log_through_link() {
  local screenshot=$1 point
  point=$(link_point "$screenshot")
  [ -n "$point" ] || fail "no log link found in $screenshot"
  local deadline=$((SECONDS + LIMIT))
  xdotool mousemove --window "$window" $point click 1
  until log_viewer; do
    error_box_shown && fail "the log link showed an error box instead of opening kiroku.txt"
    [ $SECONDS -lt $deadline ] || fail "nothing opened kiroku.txt after a click on the log link at $point (waited $LIMIT s)"
    sleep 0.2
  done
}
viewer_ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }

started=$SECONDS
start_program
step "window \"$TITLE\" up in $((SECONDS - started)) s"

press_until F9 "no run log written" run_logged
wait_for "target differs from source" trees_equal
has_crlf_only "$program_dir/kiroku.txt" || fail "kiroku.txt has line ends other than CR LF"
has_crlf_only "$program_dir/velmora_config.txt" || fail "velmora_config.txt has line ends other than CR LF"
grep -qF "$(windows_path "$source")" "$program_dir/kiroku.txt" || fail "kiroku.txt lacks the source path in UTF-8"
reason=$(record_is_readable "$program_dir/kiroku.txt")
step "the record for the broken link reads: $reason"
step "F9 mirrored the folders; kiroku.txt (UTF-8) and velmora_config.txt have CR LF"

# The finished run's window, as a user sees it.
screenshot=$build/velmora-windows-$tag.png
import -window "$window" "$screenshot"
step "screenshot $screenshot"

open_log_through_link "$screenshot"
step "the log link opened kiroku.txt: $(tr '\0' ' ' </proc/"$viewer_pid"/cmdline)"
kill "$viewer_pid"
wait_for "the program showing kiroku.txt did not end" viewer_ended
viewer_pid=
# With Notepad gone Wine has no active window: a click on the window's title
# makes it the active one again, as a user's click would.
xdotool mousemove --window "$window" 310 20 click 1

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

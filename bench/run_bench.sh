#!/usr/bin/env bash
# Times Velmora's mirror run against rsync, cp and the listing floor on freshly
# generated trees, all in one run, and prints medians, ratios and a summary.
#
#   bash bench/run_bench.sh [BUILD_DIR]      (make bench does the build first)
#
# Settings, from the environment:
#   BENCH_QUICK=1        10,000 files, 3 repetitions, no (e)
#   BENCH_REPS=N         timed repetitions per tool and scenario (5)
#   BENCH_FILES=N        small files in (a) to (c) (100000)
#   BENCH_BIG_MIB=N      size of the single file in (d) (1024)
#   BENCH_HUGE=0|1       run (e) (1 unless quick)
#   BENCH_HUGE_FILES=N   files in (e) (1000000)
#   BENCH_SYSCALL_FILES=N  files in the syscall count (10000)
#   BENCH_DIR=PATH       where the scratch folder goes (/tmp); removed at the end
#   BENCH_STRICT=1       exit with 1 when a target is missed
# A full run with (e) takes about 20 minutes on 2 cores, most of it making and
# removing (e)'s 2,000,000 files; BENCH_QUICK=1 takes about a minute.
set -euo pipefail
export LC_ALL=C

build=${1:-build-bench}
velmora=$build/bench/velmora_bench
tree=$build/bench/bench_tree
for program in "$velmora" "$tree"; do
  [ -x "$program" ] || { echo "missing $program: run make bench" >&2; exit 1; }
done
for tool in rsync strace cp find; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh bench" >&2; exit 1; }
done

if [ "${BENCH_QUICK:-0}" = 1 ]; then
  reps=${BENCH_REPS:-3} files=${BENCH_FILES:-10000} big_mib=${BENCH_BIG_MIB:-1024} huge=${BENCH_HUGE:-0}
else
  reps=${BENCH_REPS:-5} files=${BENCH_FILES:-100000} big_mib=${BENCH_BIG_MIB:-1024} huge=${BENCH_HUGE:-1}
fi
huge_files=${BENCH_HUGE_FILES:-1000000}
syscall_files=${BENCH_SYSCALL_FILES:-10000}

work=$(mktemp -d "${BENCH_DIR:-/tmp}/velmora-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src tgt=$work/tgt pristine=$work/pristine

# ---------------------------------------------------------------- helpers

# The command line that reproduces this run, for the summary.
command_line() {
  local line="" name
  for name in BENCH_QUICK BENCH_REPS BENCH_FILES BENCH_BIG_MIB BENCH_HUGE BENCH_HUGE_FILES BENCH_SYSCALL_FILES; do
    [ -n "${!name:-}" ] && line+="$name=${!name} "
  done
  echo "${line}make bench"
}

# One tool's run of SRC into TGT, as timed.
tool_run() {
  local tool=$1 from=$2 to=$3
  case $tool in
    velmora) "$velmora" "$from" "$to" ;;
    rsync) rsync -a --delete "$from/" "$to/" ;;
    cp) cp -a "$from/." "$to/" ;;
    floor) find -L "$from" "$to" -printf '%s %T@\n' >/dev/null ;;
  esac
}

# The CPU time (user + system) of the finished children, from the second line
# of each `times` output in FILE.
children_cpu() { awk 'NR % 2 == 0 { split($0, t, /[ms ]+/); print t[1] * 60 + t[2] + t[3] * 60 + t[4] }' "$1"; }

# Runs a tool once after `sync` (so no write-back of earlier runs is pending)
# and prints its wall time and CPU time in seconds; its output is kept in
# $work/out. The CPU time shows how much of the wall time other load took.
timed_run() {
  local start end
  sync
  # `times` runs in this shell, not a subshell, where the counts would be 0.
  times >"$work/times"
  start=$EPOCHREALTIME
  if ! tool_run "$@" >"$work/out" 2>"$work/err"; then
    echo "$1 failed:" >&2
    cat "$work/err" >&2
    return 1
  fi
  end=$EPOCHREALTIME
  times >>"$work/times"
  children_cpu "$work/times" | awk -v s="$start" -v e="$end" '{ c[NR] = $1 } END { printf "%.4f %.2f\n", e - s, c[2] - c[1] }'
}

# Prints how long the scenario took, set-up included, and restarts the clock.
scenario_start=$EPOCHREALTIME
took() {
  echo "  (scenario took $(calc "$EPOCHREALTIME - $scenario_start") s, set-up included; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  scenario_start=$EPOCHREALTIME
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
field() { sed -n "s/.*[ ]$1=\([0-9.]*\).*/\1/p" "$work/out"; }

declare -A walls=() cpu=() rss=()
summary=()
failures=0

# Times each tool REPS times on SCENARIO; PREPARE runs untimed before every
# run to give each the same starting state. The tools take turns starting.
# After each Velmora run, CHECK (a function name or "") looks at its output.
time_tools() {
  local scenario=$1 prepare=$2 check=$3 from=$4 to=$5; shift 5
  local tools=("$@") rep k tool result seconds cpu_seconds
  for ((rep = 0; rep < reps; rep++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[(k + rep) % ${#tools[@]}]}
      $prepare
      result=$(timed_run "$tool" "$from" "$to")
      read -r seconds cpu_seconds <<<"$result"
      walls[$scenario.$tool]+="$seconds "
      cpu[$scenario.$tool]+="$cpu_seconds "
      if [ "$tool" = velmora ]; then
        local kib
        kib=$(field max_rss_kib)
        [ "${rss[$scenario]:-0}" -ge "$kib" ] || rss[$scenario]=$kib
        [ "$rep" -gt 0 ] || echo "  velmora_bench: $(cut -d' ' -f2- "$work/out")"
        awk '!/^velmora_bench / && n++ < 5 { print "  velmora printed: " $0 }' "$work/out"
        awk 'n++ < 5 { print "  velmora stderr: " $0 }' "$work/err"
        [ -z "$check" ] || $check
      fi
    done
  done
  for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086
    printf '  %-8s median %8.3f s (CPU %.2f s)   runs: %s\n' "$tool" "$(median ${walls[$scenario.$tool]})" \
      "$(median ${cpu[$scenario.$tool]})" "${walls[$scenario.$tool]}"
  done
}

med() {
  # shellcheck disable=SC2086
  median ${walls[$1]}
}

# Prints one judged figure and adds it to the summary table: VALUE OP LIMIT
# must hold, OP one of <=, <, >=.
#   judge SCENARIO VELMORA_TEXT OTHER_TEXT RATIO_TEXT VALUE OP LIMIT [UNIT]
judge() {
  local scenario=$1 ours=$2 theirs=$3 ratio=$4 value=$5 op=$6 limit=$7 unit=${8:-} verdict
  if awk -v v="$value" -v l="$limit" -v op="$op" \
    'BEGIN { exit !(op == "<=" ? v <= l : op == "<" ? v < l : v >= l) }'; then
    verdict=PASS
  else
    verdict=FAIL
    failures=$((failures + 1))
  fi
  printf '  %-52s %-7s target %s %s%s   %s\n' "$scenario: $ours vs $theirs" "$ratio" "$op" "$limit" "$unit" "$verdict"
  summary+=("| $scenario | $ours | $theirs | $ratio | $op $limit$unit | $verdict |")
}

# judge for a ratio: the ratio itself is the value.
judge_ratio() { judge "$1" "$2" "$3" "$4" "$4" "$5" "$6"; }

# Counts what still differs after Velmora's run (folder times aside: the
# mirror does not carry them).
differences() { rsync -a --delete --omit-dir-times -n -i "$1/" "$2/" | wc -l; }

# ---------------------------------------------------------------- set-up

echo "Velmora benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), kernel $(uname -r)," \
  "scratch $work on $(findmnt -n -o FSTYPE -T "$work"), load average $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2185
echo "tools: $(rsync --version | head -1 | awk '{ print $1, $3 }'), cp $(cp --version | head -1 | awk '{ print $NF }')," \
  "find $(find --version | head -1 | awk '{ print $NF }')"
echo "settings: $files files, $reps timed runs per tool, $big_mib MiB file, (e) $([ "$huge" = 1 ] && echo "on, $huge_files files" || echo off)"
echo "warm page cache: every tree is read once, untimed, before it is timed; sync runs before every timed run"
echo "wall times are medians over the runs; tools take turns going first; CPU = user + system time of the tool"
echo

start=$EPOCHREALTIME
"$tree" tree "$src" "$files" | sed 's/^/generated: /'
echo "generated in $(calc "$EPOCHREALTIME - $start") s"
find -L "$src" -printf '%s %T@\n' >/dev/null
echo
scenario_start=$EPOCHREALTIME

# ---------------------------------------------------------------- (a)

expect_first_copy() {
  [ "$(field copied_files)" = "$files" ] || echo "  WARNING: velmora copied $(field copied_files) of $files files"
}
empty_target() { rm -rf "$tgt"; mkdir "$tgt"; }

echo "(a) first copy of $files small files into an empty target"
time_tools a empty_target expect_first_copy "$src" "$tgt" velmora rsync cp
empty_target
"$velmora" "$src" "$tgt" >/dev/null
echo "  after a velmora run, entries differing from the source (rsync -n): $(differences "$src" "$tgt")"
judge_ratio "(a) first copy, $files files" "$(med a.velmora) s" "cp -a $(med a.cp) s" "$(calc "$(med a.velmora) / $(med a.cp)")" "<=" 1.0
judge_ratio "(a) first copy, $files files" "$(med a.velmora) s" "rsync $(med a.rsync) s" "$(calc "$(med a.velmora) / $(med a.rsync)")" "<=" 0.6
took
echo

# ---------------------------------------------------------------- (b)

# The mirrored target every rerun starts from, made by cp -a.
empty_target
cp -a "$src/." "$tgt/"
find -L "$src" "$tgt" -printf '%s %T@\n' >/dev/null

expect_nothing() {
  local counts
  counts=$(cut -d' ' -f2-6 "$work/out")
  [ "$counts" = "copied_files=0 copied_dirs=0 deleted_files=0 deleted_dirs=0 skipped=0" ] ||
    echo "  WARNING: velmora changed an unchanged mirror: $counts"
}
nothing() { :; }

echo "(b) rerun with nothing changed ($files files, target made by cp -a)"
time_tools b nothing expect_nothing "$src" "$tgt" velmora rsync floor
judge_ratio "(b) rerun unchanged, $files files" "$(med b.velmora) s" "floor $(med b.floor) s" "$(calc "$(med b.velmora) / $(med b.floor)")" "<=" 1.1
judge_ratio "(b) rerun unchanged, $files files" "$(med b.velmora) s" "rsync $(med b.rsync) s" "$(calc "$(med b.velmora) / $(med b.rsync)")" "<=" 0.85
rss_b=${rss[b]}
judge "(b) peak RSS, $files files" "$(calc "$rss_b / 1024") MiB" "-" "-" "$(calc "$rss_b / 1024")" "<" 16 " MiB"
took
echo

# ---------------------------------------------------------------- (c)

mv "$tgt" "$pristine"
changes=$("$tree" change "$src" "$files")
echo "(c) rerun after changes to the source: $changes (about 1 % each)"
IFS=' =' read -r _ changed _ added _ removed <<<"$changes"
expect_changes() {
  local want="copied_files=$((changed + added)) copied_dirs=0 deleted_files=$removed deleted_dirs=0 skipped=0"
  [ "$(cut -d' ' -f2-6 "$work/out")" = "$want" ] || echo "  WARNING: expected $want"
}
# Back to the mirror of the unchanged source; rsync restores only what the
# timed run touched.
restore_target() { rsync -a --delete "$pristine/" "$tgt/"; }
restore_target
find -L "$src" "$tgt" "$pristine" -printf '%s %T@\n' >/dev/null

time_tools c restore_target expect_changes "$src" "$tgt" velmora rsync floor
restore_target
"$velmora" "$src" "$tgt" >/dev/null
echo "  after a velmora run, entries differing from the source (rsync -n): $(differences "$src" "$tgt")"
judge_ratio "(c) rerun after 1 % changes" "$(med c.velmora) s" "rsync $(med c.rsync) s" "$(calc "$(med c.velmora) / $(med c.rsync)")" "<=" 0.85
echo "  (for scale: floor $(med c.floor) s, ratio $(calc "$(med c.velmora) / $(med c.floor)"))"
rm -rf "$tgt" "$pristine" "$src"
took
echo

# ---------------------------------------------------------------- (d)

big_src=$work/big-src big_tgt=$work/big-tgt
mkdir "$big_src"
"$tree" big "$big_src/big.bin" "$big_mib"
cat "$big_src/big.bin" >/dev/null
empty_big_target() { rm -rf "$big_tgt"; mkdir "$big_tgt"; }
expect_one_file() { [ "$(field copied_files)" = 1 ] || echo "  WARNING: velmora copied $(field copied_files) files"; }

echo "(d) first copy of one $big_mib MiB file"
time_tools d empty_big_target expect_one_file "$big_src" "$big_tgt" velmora cp
empty_big_target
"$velmora" "$big_src" "$big_tgt" >/dev/null
cmp -s "$big_src/big.bin" "$big_tgt/big.bin" && echo "  copy checked: same bytes" || echo "  WARNING: the copy differs"
mib_velmora=$(calc "$big_mib / $(med d.velmora)")
mib_cp=$(calc "$big_mib / $(med d.cp)")
judge_ratio "(d) first copy, $big_mib MiB file" "$mib_velmora MiB/s" "cp -a $mib_cp MiB/s" "$(calc "$mib_velmora / $mib_cp")" ">=" 0.95
rm -rf "$big_src" "$big_tgt"
took
echo

# ---------------------------------------------------------------- (e)

if [ "$huge" = 1 ]; then
  echo "(e) rerun with nothing changed, $huge_files files: Velmora's peak memory"
  start=$EPOCHREALTIME
  "$tree" tree "$src" "$huge_files" | sed 's/^/  generated: /'
  mkdir "$tgt"
  cp -a "$src/." "$tgt/"
  echo "  trees made in $(calc "$EPOCHREALTIME - $start") s"
  find -L "$src" "$tgt" -printf '%s %T@\n' >/dev/null
  time_tools e nothing expect_nothing "$src" "$tgt" velmora
  result=$(timed_run floor "$src" "$tgt")
  seconds=${result% *}
  echo "  floor (one run, for scale) $seconds s, ratio $(calc "$(med e.velmora) / $seconds")"
  judge_ratio "(e) peak RSS, $huge_files files vs (b)" "$(calc "${rss[e]} / 1024") MiB" "(b) $(calc "$rss_b / 1024") MiB" \
    "$(calc "${rss[e]} / $rss_b")" "<=" 1.10
  rm -rf "$src" "$tgt"
  took
  echo
fi

# ---------------------------------------------------------------- syscalls

echo "syscalls: rerun with nothing changed on $syscall_files files, under strace -c -f"
"$tree" tree "$src" "$syscall_files" >/dev/null
mkdir "$tgt"
cp -a "$src/." "$tgt/"
"$velmora" "$src" "$tgt" >/dev/null
strace -c -f -o "$work/strace" "$velmora" "$src" "$tgt" >"$work/out"
expect_nothing
in_trees=$(find "$src" "$tgt" -type f | wc -l)
# strace -c's table: calls in column 4, the name last; the errors column may be empty.
read -r stat_calls all_calls < <(awk '
  $NF ~ /^(stat|lstat|fstat|newfstatat|statx|fstatat64|stat64|lstat64|fstat64|oldstat|oldlstat|oldfstat)$/ { s += $4 }
  $NF == "total" { t = $4 }
  END { print s + 0, t + 0 }' "$work/strace")
echo "  files in the two trees: $in_trees; stat-family calls: $stat_calls; all syscalls: $all_calls"
echo "  all syscalls per file: $(calc "$all_calls / $in_trees")"
sed -n '1,2p' "$work/strace" | sed 's/^/  /'
grep -E '^ *[0-9]' "$work/strace" | sort -k4,4 -n -r | awk 'NR <= 12 { print "  " $0 }'
per_file=$(calc "$stat_calls / $in_trees")
judge "stat-family calls per file, rerun of $syscall_files files" "$per_file" "-" "-" "$per_file" "<=" 2.2
rm -rf "$src" "$tgt"
took
echo

# ---------------------------------------------------------------- summary

echo "Summary ($(date -u '+%Y-%m-%d'), $(nproc) cores, warm page cache, medians of $reps runs), from: $(command_line)"
echo
echo "| Scenario | Velmora | Compared with | Ratio | Target | Result |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
echo
echo "$failures target(s) missed"
[ "${BENCH_STRICT:-0}" != 1 ] || [ "$failures" -eq 0 ]

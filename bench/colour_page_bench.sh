#!/bin/sh
# keshlog-cli html --colours timed as a whole process against aha on the
# same log: wall time and peak memory (/usr/bin/time -v), median of RUNS
# runs, for the log read as a terminal log and as a Kesh log.
#
#   bench/colour_page_bench.sh BUILD_DIR [SIZE] [RUNS]
#
# The log comes from mudlog-gen (SIZE, default 200M). aha is optional: with
# none installed only keshlog-cli is timed.
set -eu
build=${1:?usage: colour_page_bench.sh BUILD_DIR [SIZE] [RUNS]}
size=${2:-200M}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
gen=${MUDLOG_GEN:-$here/../../shared/tools/mudlog-gen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --size "$size" --seed 3 -o "$work/log" >/dev/null
bytes=$(wc -c <"$work/log")

# Prints "seconds kilobytes" of one run of the command.
measure() {
  /usr/bin/time -v "$@" 2>"$work/time" >/dev/null
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  echo "$wall" | awk -F: -v kb="$kb" \
    '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s, kb }'
}

# Median of RUNS runs: "name seconds MB ratio-to-log".
median() {
  name=$1
  shift
  : >"$work/runs"
  i=0
  while [ "$i" -lt "$runs" ]; do
    measure "$@" >>"$work/runs"
    i=$((i + 1))
  done
  sort -n "$work/runs" | awk -v n="$runs" -v name="$name" -v bytes="$bytes" \
    'NR == int((n + 1) / 2) { t = $1 } { print $2 }' >"$work/kb"
  t=$(sort -n "$work/runs" | awk -v n="$runs" 'NR == int((n + 1) / 2) { print $1 }')
  kb=$(sort -n "$work/kb" | awk -v n="$runs" 'NR == int((n + 1) / 2) { print $1 }')
  echo "$name $t s $(awk -v kb="$kb" 'BEGIN { printf "%.1f", kb / 1024 }') MB" \
    "$(awk -v kb="$kb" -v b="$bytes" 'BEGIN { printf "%.3f", kb * 1024 / b }')x log"
}

echo "log: $bytes bytes, median of $runs runs"
cli="$build/bin/keshlog-cli"
median "keshlog-cli ansi" "$cli" --dialect ansi html --colours "$work/log" "$work/page.htm"
median "keshlog-cli kesh" "$cli" --dialect kesh html --colours "$work/log" "$work/page.htm"
median "keshlog-cli info" "$cli" info "$work/log"
if command -v aha >/dev/null; then
  median "aha" sh -c 'aha <"$1" >"$2"' aha "$work/log" "$work/aha.htm"
fi

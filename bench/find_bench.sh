#!/bin/sh
# Times `keshlog-cli find` as a whole process on a search that finds nothing
# (every byte of the log is gone through) beside `rg -c` on the same log, and
# prints the median wall time and peak resident memory of each and the ratio.
#   bench/find_bench.sh BUILD_DIR [SIZE] [RUNS] [OTHER_CLI]
# SIZE is mudlog-gen's (default 1G; the log is generated once, with seed 1,
# and kept in TMPDIR). OTHER_CLI, when given, is another keshlog-cli (an
# older build, say) timed the same way. rg is left out when not installed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: find_bench.sh BUILD_DIR [SIZE] [RUNS] [OTHER_CLI]}
size=${2:-1G}
runs=${3:-3}
other=${4:-}
cli=$build/bin/keshlog-cli
word=NOSUCHWORD
log=${TMPDIR:-/tmp}/keshlog-find-bench-$size.log
[ -f "$log" ] || "$here/../../shared/tools/mudlog-gen" --size "$size" --seed 1 -o "$log"
[ -x /usr/bin/time ] || { echo "find_bench.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the command RUNS times; prints "MS KB": the median wall time in
# milliseconds and the median peak resident memory in kilobytes.
measure() {
  stats=$(mktemp)
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$stats.rss" "$@" >/dev/null || true
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$stats.rss")" >>"$stats"
    i=$((i + 1))
  done
  echo "$(cut -d' ' -f1 "$stats" | median) $(cut -d' ' -f2 "$stats" | median)"
  rm -f "$stats" "$stats.rss"
}

report() {  # NAME "MS KB"
  set -- "$1" $2
  printf '%-22s %8s ms %10s KB\n' "$1" "$2" "$3"
}

cat "$log" >/dev/null  # the file in the page cache
echo "log: $log ($(wc -c <"$log") bytes), median of $runs runs"
ours=$(measure "$cli" find "$word" "$log")
report "keshlog-cli find" "$ours"
if [ -n "$other" ]; then
  report "other keshlog-cli find" "$(measure "$other" find "$word" "$log")"
fi
if command -v rg >/dev/null 2>&1; then
  theirs=$(measure rg -c "$word" "$log")
  report "rg -c" "$theirs"
  awk -v a="${ours%% *}" -v b="${theirs%% *}" \
    'BEGIN { printf "ratio keshlog-cli / rg: %.2f\n", a / b }'
else
  echo "rg -c: not installed"
fi

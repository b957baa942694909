#!/bin/sh
# Times info, strip and html of keshlog-cli as whole processes, with their
# peak resident memory, on a generated log and on a log of empty lines (one
# LF each), beside `wc -l` on the same file; each median of RUNS runs. The
# commands read the log a piece at a time, so their memory should not follow
# the log's size.
#   bench/cli_memory.sh BUILD_DIR [SIZE] [RUNS] [OTHER_CLI]
# SIZE is mudlog-gen's (default 1G, seed 1); the empty lines take 256 MiB.
# The logs go to TMPDIR and are removed at the end, as is the output. OTHER_CLI,
# when given, is another keshlog-cli (an older build, say) timed the same way.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: cli_memory.sh BUILD_DIR [SIZE] [RUNS] [OTHER_CLI]}
size=${2:-1G}
runs=${3:-3}
other=${4:-}
cli=$build/bin/keshlog-cli
dir=$(mktemp -d "${TMPDIR:-/tmp}/keshlog-cli-memory.XXXXXX")
trap 'rm -rf "$dir"' EXIT
[ -x /usr/bin/time ] || { echo "cli_memory.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }
"$here/../../shared/tools/mudlog-gen" --size "$size" --seed 1 -o "$dir/big.log"
head -c 268435456 /dev/zero | tr '\0' '\n' >"$dir/empty.log"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the command RUNS times; prints "MS KB": the median wall time in
# milliseconds and the median peak resident memory in kilobytes.
measure() {
  stats=$dir/stats
  : >"$stats"
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$stats.rss" "$@" >/dev/null || true
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(tail -n 1 "$stats.rss")" >>"$stats"
    rm -f "$dir/out"
    i=$((i + 1))
  done
  echo "$(cut -d' ' -f1 "$stats" | median) $(cut -d' ' -f2 "$stats" | median)"
}

report() {  # NAME "MS KB"
  set -- "$1" $2
  printf '%-34s %8s ms %10s KB\n' "$1" "$2" "$3"
}

for log in "$dir/big.log" "$dir/empty.log"; do
  cat "$log" >/dev/null  # the file in the page cache
  echo "log: $(basename "$log") ($(wc -c <"$log") bytes), median of $runs runs"
  report "wc -l" "$(measure wc -l "$log")"
  for tool in "$cli" $other; do
    name=keshlog-cli
    [ "$tool" = "$cli" ] || name="other keshlog-cli"
    report "$name info" "$(measure "$tool" info "$log")"
    report "$name strip --codes" "$(measure "$tool" strip --codes "$log" "$dir/out")"
    report "$name html" "$(measure "$tool" html "$log" "$dir/out")"
  done
done

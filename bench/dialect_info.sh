#!/bin/sh
# Times `keshlog-cli info` as a whole process on one log in both readings of
# its codes and prints the median of each and their ratio (terminal / Kesh).
#   bench/dialect_info.sh [CLI] [LOG] [RUNS]
# Without LOG a 300 MB log is generated with mudlog-gen.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/bin/keshlog-cli}
log=${2:-}
runs=${3:-7}
if [ -z "$log" ]; then
  log=${TMPDIR:-/tmp}/keshlog-dialect-bench.log
  [ -f "$log" ] || "$here/../../shared/tools/mudlog-gen" --size 300M --seed 1 -o "$log"
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

timeRuns() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$cli" --dialect "$1" info "$log" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
    i=$((i + 1))
  done | median
}

"$cli" --dialect ansi info "$log" >/dev/null  # the file in the page cache
kesh=$(timeRuns kesh)
ansi=$(timeRuns ansi)
echo "log: $log ($(wc -c <"$log") bytes), median of $runs runs"
echo "kesh: ${kesh} ms"
echo "ansi: ${ansi} ms"
awk -v a="$ansi" -v k="$kesh" 'BEGIN { printf "ratio ansi/kesh: %.2f\n", a / k }'

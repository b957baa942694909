#!/bin/sh
# Times `keshlog-cli info` beside `wc -l` on the same log, the two side by
# side in one loop (the machine's load then weighs on both alike). Prints
# each run's wall times and info's peak resident memory, then the median of
# each and the median of the runs' ratios.
#   bench/info_vs_wc.sh BUILD_DIR LOG [RUNS] [INFO OPTIONS...]
# INFO OPTIONS go before the command, e.g. --dialect ansi to time the
# terminal reading of a generated log.
set -eu
build=${1:?usage: info_vs_wc.sh BUILD_DIR LOG [RUNS] [INFO OPTIONS...]}
log=${2:?usage: info_vs_wc.sh BUILD_DIR LOG [RUNS] [INFO OPTIONS...]}
runs=${3:-11}
shift 2
[ $# -gt 0 ] && shift
cli=$build/bin/keshlog-cli
[ -x /usr/bin/time ] || { echo "info_vs_wc.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run of the command: "MILLISECONDS KB".
timed() {
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$scratch.time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -n 1 "$scratch.time")"
}

scratch=$(mktemp)
trap 'rm -f "$scratch" "$scratch.time"' EXIT
cat "$log" >/dev/null  # in the page cache for both
: >"$scratch"
i=0
while [ "$i" -lt "$runs" ]; do
  echo "$(timed "$cli" "$@" info "$log") $(timed wc -l "$log")" >>"$scratch"
  i=$((i + 1))
done
awk '{ printf "info %6d ms %7d KB   wc -l %6d ms\n", $1, $2, $3 }' "$scratch"
infoMs=$(cut -d' ' -f1 "$scratch" | median)
infoKb=$(cut -d' ' -f2 "$scratch" | median)
wcMs=$(cut -d' ' -f3 "$scratch" | median)
ratio=$(awk '{ print ($3 > 0 ? $1 / $3 : 0) }' "$scratch" | median)
echo "info $infoMs ms ($infoKb KB), wc -l $wcMs ms, median ratio $ratio"

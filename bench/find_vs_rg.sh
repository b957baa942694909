#!/bin/sh
# Times `keshlog-cli find` beside `rg -c` on the same log, the two side by
# side in one loop (the machine's load then weighs on both alike), for a
# word that is nowhere, a word with a few hits (every hit, so every line
# up to the last is counted) and an expression with no hit. Prints each
# run's wall times and peak resident memory, then the median of each and
# the median of the runs' ratios.
#   bench/find_vs_rg.sh BUILD_DIR LOG [RUNS] [WORD]
# WORD defaults to Kildory; plant it in a few lines of a generated log to
# time a search with a few hits.
set -eu
build=${1:?usage: find_vs_rg.sh BUILD_DIR LOG [RUNS] [WORD]}
log=${2:?usage: find_vs_rg.sh BUILD_DIR LOG [RUNS] [WORD]}
runs=${3:-5}
word=${4:-Kildory}
cli=$build/bin/keshlog-cli
command -v rg >/dev/null || { echo "find_vs_rg.sh: needs rg" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "find_vs_rg.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run of the command: "SECONDS KB".
timed() {
  /usr/bin/time -f "%e %M" -o "$scratch.time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$scratch.time"
}

compare() {  # NAME, then the find arguments, "--", the rg arguments
  name=$1
  shift
  findArgs=""
  while [ "$1" != "--" ]; do findArgs="$findArgs '$1'"; shift; done
  shift
  rows=$scratch.rows
  : >"$rows"
  i=0
  while [ "$i" -lt "$runs" ]; do
    f=$(eval timed "'$cli' find $findArgs '$log'")
    r=$(timed rg -c "$@" "$log")
    echo "$f $r" >>"$rows"
    i=$((i + 1))
  done
  awk -v name="$name" '{ printf "%-22s find %5.2f s %7d KB   rg %5.2f s %7d KB\n", name, $1, $2, $3, $4 }' "$rows"
  findS=$(cut -d' ' -f1 "$rows" | median)
  findKb=$(cut -d' ' -f2 "$rows" | median)
  rgS=$(cut -d' ' -f3 "$rows" | median)
  ratio=$(awk '{ print ($3 > 0 ? $1 / $3 : 0) }' "$rows" | median)
  echo "$name: find $findS s ($findKb KB), rg -c $rgS s, median ratio $ratio"
}

scratch=$(mktemp)
trap 'rm -f "$scratch" "$scratch.time" "$scratch.rows"' EXIT
cat "$log" >/dev/null  # in the page cache for both
compare "no hit" NOSUCHWORD -- NOSUCHWORD
compare "a few hits (--all)" --all "$word" -- "$word"
compare "expression, no hit" --regex 'NOSUCH[0-9]+' -- 'NOSUCH[0-9]+'

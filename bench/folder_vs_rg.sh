#!/bin/sh
# Times `keshlog-cli find` over a folder of logs beside `rg -c --no-ignore`
# over the same folder, the two side by side in one loop (the machine's load
# then weighs on both alike), for a word that is nowhere. Prints each run's
# wall times and peak resident memory, then the medians and the median of
# the runs' ratios.
#   bench/folder_vs_rg.sh BUILD_DIR FOLDER [RUNS]
#   bench/folder_vs_rg.sh --make FOLDER [LOGS] [SIZE]
# --make fills FOLDER with LOGS generated logs of SIZE (default 200 of 5M,
# 1 GiB in all) and a copy of the real fixtures beside them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--make" ]; then
  folder=${2:?usage: folder_vs_rg.sh --make FOLDER [LOGS] [SIZE]}
  logs=${3:-200}
  size=${4:-5M}
  mkdir -p "$folder"
  i=1
  while [ "$i" -le "$logs" ]; do
    "$here/../../shared/tools/mudlog-gen" --size "$size" --seed "$i" \
      -o "$folder/$(printf 's%03d.log' "$i")"
    i=$((i + 1))
  done
  cp "$here"/../../shared/fixtures/real/* "$folder"/
  exit 0
fi
build=${1:?usage: folder_vs_rg.sh BUILD_DIR FOLDER [RUNS]}
folder=${2:?usage: folder_vs_rg.sh BUILD_DIR FOLDER [RUNS]}
runs=${3:-9}
cli=$build/bin/keshlog-cli
command -v rg >/dev/null || { echo "folder_vs_rg.sh: needs rg" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "folder_vs_rg.sh: needs GNU time (/usr/bin/time)" >&2; exit 2; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run of the command: "SECONDS KB", the seconds to the microsecond
# (GNU time's own are to the hundredth, too coarse for a tenth of a second).
timed() {
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$scratch.time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))e-6 $(tail -n 1 "$scratch.time")" | awk '{ printf "%.4f %d\n", $1, $2 }'
}

scratch=$(mktemp)
trap 'rm -f "$scratch" "$scratch.time" "$scratch.rows"' EXIT
cat "$folder"/* >/dev/null 2>&1 || true  # in the page cache for both
rows=$scratch.rows
: >"$rows"
i=0
while [ "$i" -lt "$runs" ]; do
  f=$(timed "$cli" find NOSUCHWORD "$folder")
  r=$(timed rg -c --no-ignore NOSUCHWORD "$folder")
  echo "$f $r" >>"$rows"
  i=$((i + 1))
done
awk '{ printf "find %6.3f s %7d KB   rg %6.3f s %7d KB\n", $1, $2, $3, $4 }' "$rows"
findS=$(cut -d' ' -f1 "$rows" | median)
findKb=$(cut -d' ' -f2 "$rows" | median)
rgS=$(cut -d' ' -f3 "$rows" | median)
ratio=$(awk '{ print ($3 > 0 ? $1 / $3 : 0) }' "$rows" | median)
echo "no hit over the folder: find $findS s ($findKb KB), rg -c --no-ignore $rgS s, median ratio $ratio"

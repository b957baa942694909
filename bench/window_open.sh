#!/usr/bin/env bash
# Opening a log in the window, start to idle, beside glogg on the same log
# in the same run:
#
#   bench/window_open.sh BUILD LOG [RUNS]
#
# Each program is started with the log on an X display (DISPLAY, or an Xvfb
# of its own), and is idle once its CPU time has not grown for 0.5 s: the
# time to idle is when it last grew. Memory is the peak of its anonymous
# memory (RssAnon: what the program holds of its own, not the file's pages
# in the cache) and of its whole resident set, sampled every 10 ms. Prints
# the median of RUNS (3) runs of each, and the ratios. The file is read
# once first, so that both find it in the cache.
set -euo pipefail

build=${1:?usage: bench/window_open.sh BUILD LOG [RUNS]}
log=${2:?usage: bench/window_open.sh BUILD LOG [RUNS]}
runs=${3:-3}
keshlog=$(cd "$build" && pwd)/bin/keshlog

if [[ -z "${DISPLAY:-}" ]]; then
  export DISPLAY=:62
  Xvfb :62 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  sleep 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"; [[ -n "${xvfb:-}" ]] && kill $xvfb 2>/dev/null || true' EXIT
cat "$log" >/dev/null

# measure COMMAND...: prints "SECONDS PEAK_ANON_KIB PEAK_RSS_KIB".
measure() {
  HOME="$home" XDG_CONFIG_HOME="$home/.config" python3 - "$@" <<'EOF'
import os, subprocess, sys, time
start = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
tick = os.sysconf('SC_CLK_TCK')
peak_anon = peak_rss = 0
last_cpu = -1
last_change = start
while True:
    now = time.monotonic()
    try:
        with open(f'/proc/{p.pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        cpu = int(fields[11]) + int(fields[12])
        with open(f'/proc/{p.pid}/status') as f:
            for line in f:
                if line.startswith('RssAnon:'):
                    peak_anon = max(peak_anon, int(line.split()[1]))
                elif line.startswith('VmRSS:'):
                    peak_rss = max(peak_rss, int(line.split()[1]))
    except (FileNotFoundError, ProcessLookupError, IndexError):
        break
    if cpu != last_cpu:
        last_cpu = cpu
        last_change = now
    elif now - last_change > 0.5 and now - start > 1.0:
        break
    time.sleep(0.01)
p.terminate()
try:
    p.wait(5)
except subprocess.TimeoutExpired:
    p.kill()
print(f'{last_change - start:.3f} {peak_anon} {peak_rss}')
EOF
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

run() {
  local label=$1
  shift
  local times=() anons=() rsses=()
  for ((i = 0; i < runs; i++)); do
    read -r t a r < <(measure "$@")
    times+=("$t")
    anons+=("$a")
    rsses+=("$r")
  done
  local t a r
  t=$(printf '%s\n' "${times[@]}" | median)
  a=$(printf '%s\n' "${anons[@]}" | median)
  r=$(printf '%s\n' "${rsses[@]}" | median)
  printf '%-8s %8.3f s  anon %8d KiB  rss %8d KiB   (runs: %s)\n' "$label" "$t" "$a" "$r" \
    "${times[*]}" >&2
  echo "$t $a $r"
}

size_kib=$(( $(stat -c %s "$log") / 1024 ))
read -r kt ka kr < <(run keshlog "$keshlog" "$log")
if command -v glogg >/dev/null; then
  read -r gt ga gr < <(run glogg glogg "$log")
  awk -v kt="$kt" -v gt="$gt" -v ka="$ka" -v ga="$ga" -v kr="$kr" -v gr="$gr" -v size="$size_kib" \
    'BEGIN { printf "keshlog/glogg: time %.2fx, anon %.2fx, rss %.2fx; keshlog anon %.3fx the file\n",
             kt / gt, ka / ga, kr / gr, ka / size }'
else
  awk -v ka="$ka" -v size="$size_kib" \
    'BEGIN { printf "glogg is not installed; keshlog anon %.3fx the file\n", ka / size }'
fi

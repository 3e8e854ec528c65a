#!/usr/bin/env bash
# Measures how long the demo takes to end on Ctrl+C: the demo as ./run starts
# it (demo/private-pids.sh running demo/demo.sh) in a process group of its
# own, SIGINT to that whole group as a terminal sends it once the watchdog
# has started the trial server, and the time until the script has ended and
# no process of the demo is left. Prints each run and the median.
#   scripts/measure-demo-quit.sh [RUNS] [STANDIN]
# RUNS: 7 by default. The programs come from WARDENIX_DEMO_BUILD, a build
# directory whose wardenix-console, DAZEVAVIZ and wardenix-svcmgr-standin are
# built already (build/linux by default); STANDIN, another stand-in program.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=${WARDENIX_DEMO_BUILD:-build/linux}
standin=$(realpath "${2:-$build/demo/wardenix-svcmgr-standin}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Background commands get process groups of their own, as a terminal's
# foreground commands do, and their SIGINT as it was.
set -m

leftovers() {
  pgrep -g "$1" >/dev/null 2>&1 || pgrep -f "^$2/bin/DAZEVAVIZ.EXE" >/dev/null 2>&1
}

times=()
for ((run = 1; run <= runs; run++)); do
  demo="$work/demo$run"
  mkdir -p "$demo/bin" "$demo/bus"
  cp "$build/app/console/wardenix-console" "$build/trialserver/DAZEVAVIZ.EXE" "$demo/bin/"
  touch "$demo/bin/varudedizerazidad.exe"
  env --default-signal=INT,QUIT demo/private-pids.sh demo/demo.sh "$demo" "$standin" \
    --time-scale 50 >"$demo/out" 2>&1 </dev/null &
  top=$!
  # The watchdog starts the server about 2.5 s after its start at this scale.
  for ((tries = 0; tries < 600; tries++)); do
    pgrep -f "^$demo/bin/DAZEVAVIZ.EXE" >/dev/null && break
    sleep 0.05
  done
  if ((tries == 600)); then
    echo "run $run: the watchdog did not start the server:"; cat "$demo/out"; exit 1
  fi
  sleep 0.5
  began=$EPOCHREALTIME
  kill -INT -- "-$top"
  wait "$top" || true
  while leftovers "$top" "$demo"; do sleep 0.005; done
  ended=$EPOCHREALTIME
  ms=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')
  times+=("$ms")
  echo "run $run: ${ms} ms"
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
  printf "median of %d: %d ms\n", NR, (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'

#!/usr/bin/env bash
# Start-up of the desktop host against a plain headless Chromium on the same page: time
# from process start to the page's load event, and the memory of the running program
# (all its processes, sampled a few seconds after the load), median of RUNS runs (5).
# Needs the built host (make build). Runs on a virtual display of its own.
#
#   bench/host-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PELMOX_BENCH_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" env PELMOX_BENCH_ON_XVFB=1 "$0" "$@"
fi

runs=${RUNS:-5}
settle=3  # seconds between the load event and the memory sample
probe=${PELMOX_BUILD_DIR:-build}/src/tests/pelmox-probe
[ -x "$probe" ] || { echo "No built host: run make build first" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
job_pid=
cleanup() {
  for pid in $job_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
export NO_AT_BRIDGE=1

# memory <pid>: "<RSS MiB> <PSS MiB> <processes>" summed over the process and its descendants.
memory() {
  local pids=($1) at=0
  while [ "$at" -lt "${#pids[@]}" ]; do
    pids+=($(pgrep -P "${pids[$at]}" || true))
    at=$((at + 1))
  done
  local rss=0 pss=0 pid
  for pid in "${pids[@]}"; do
    read -r r p < <(awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} END {print r+0, p+0}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0 0)
    rss=$((rss + r)) pss=$((pss + p))
  done
  echo "$((rss / 1024)) $((pss / 1024)) ${#pids[@]}"
}

# wait_for <file> <pattern>: waits until a line of <file> matches, up to 60 s.
wait_for() {
  for _ in $(seq 1 6000); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.01
  done
  echo "timed out waiting for $2 in $1" >&2
  return 1
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

host_run() {
  local home=$work/host-$1 started loaded
  mkdir -p "$home"
  echo 'return performance.now();' >"$work/load.probe.js"
  started=$(date +%s%N)
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$probe" --hold-ms $((settle * 1000 + 2000)) "$work/load.probe.js" >"$home/out" 2>"$home/err" &
  job_pid=$!
  wait_for "$home/out" '^PROBE '
  loaded=$(date +%s%N)
  sleep "$settle"
  echo "$(((loaded - started) / 1000000)) $(memory "$job_pid")"
  wait "$job_pid" || true
  job_pid=
}

chromium_run() {
  local out=$work/chromium-$1 loaded pid
  npx tsx bench/chromium-load.ts "$address" >"$out" 2>&1 &
  job_pid=$!
  wait_for "$out" '^LOADED '
  read -r _ loaded pid < <(grep '^LOADED ' "$out")
  sleep "$settle"
  echo "$loaded $(memory "$pid")"
  kill "$job_pid"
  wait "$job_pid" || true
  job_pid=
}

# The same built page for Chromium, from a local server.
port=4179
npx vite preview --host 127.0.0.1 --port "$port" --strictPort >"$work/server.log" 2>&1 &
server_pid=$!
address="http://127.0.0.1:$port/"
wait_for "$work/server.log" "$port"

report() { # label file
  printf '%-30s %8s ms %8s MiB %8s MiB %6s\n' "$1" \
    "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f2 "$2" | median)" \
    "$(cut -d' ' -f3 "$2" | median)" "$(cut -d' ' -f4 "$2" | median)"
}

for run in $(seq 1 "$runs"); do
  host_run "$run" >>"$work/host.txt"
  chromium_run "$run" >>"$work/chromium.txt"
done

echo
echo "## host start-up (median of $runs runs; memory ${settle} s after the load event)"
printf '%-30s %11s %12s %12s %6s\n' "" "to load" "RSS (sum)" "PSS (sum)" "procs"
report "Pelmox host (WebKitGTK 4.1)" "$work/host.txt"
report "headless Chromium" "$work/chromium.txt"

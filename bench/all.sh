#!/usr/bin/env bash
# Every benchmark, as `make bench` runs them: the front end's, then the desktop host's. One
# that fails or outlasts its time limit is reported and the others still run; the status
# fails when any did not finish.
#
#   bench/all.sh
set -euo pipefail
cd "$(dirname "$0")/.."

unfinished=()
running=
# timeout runs each benchmark in a process group of its own, out of reach of the terminal's
# Ctrl-C: pass an interruption on.
trap '[ -z "$running" ] || kill -TERM "$running" 2>/dev/null; exit 1' INT TERM

# bench <name> <time limit, seconds> <command...>
bench() {
  local name=$1 limit=$2 status=0
  shift 2
  timeout -k 10 "$limit" "$@" &
  running=$!
  wait "$running" || status=$?
  running=
  case $status in
    0) ;;
    124 | 137) echo "$name: timed out after $limit s"; unfinished+=("$name (timed out)") ;;
    *) echo "$name: failed (exit status $status)"; unfinished+=("$name (failed)") ;;
  esac
}

bench "front-end benchmarks" 3600 npx tsx bench/run.ts
bench "host start-up" 900 bench/host-startup.sh
bench "host command bridge" 1200 bench/host-bridge.sh
bench "host memory under command bodies" 900 bench/host-body-memory.sh
bench "host downloads" 900 bench/host-fetch.sh
bench "key derivation" 600 bench/key-derivation.sh

if ((${#unfinished[@]})); then
  echo
  echo "Benchmarks that did not finish:"
  printf '  %s\n' "${unfinished[@]}"
  exit 1
fi

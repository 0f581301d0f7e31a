#!/usr/bin/env bash
# Start-up of the desktop host against a plain headless Chromium on the same page: time from
# process start to the page's load event, and the memory of the running program (the PSS,
# proportional set size, of all its processes, sampled a few seconds after the load), median
# of RUNS runs (5), the two programs alternating. Both run on a virtual display and a D-Bus
# session bus of their own, with a keyring daemon answering for the Secret Service, as on a
# desktop: with no bus the host's key loads would first autolaunch one.
# Needs the built host (make build). Serves the page on 127.0.0.1:4179.
#
#   bench/host-startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/process-group.sh
source bench/desktop-session.sh
source bench/compare-line.sh

runs=${RUNS:-5}
settle=3  # seconds between the load event and the memory sample
port=4179
probe=${PELMOX_BUILD_DIR:-build}/src/tests/pelmox-probe
[ -x "$probe" ] || { echo "No built host: run make build first" >&2; exit 1; }

work=$(mktemp -d)
browser_pid=
helper_group=
# Playwright starts the browser in a process group of its own; it is ours while the helper
# that launched it is still its parent.
stop_browser() {
  if [ -n "$browser_pid" ] && [ "$(ps -o ppid= -p "$browser_pid" | tr -d ' ')" = "$helper_group" ]; then
    stop_group "$browser_pid"
  fi
  browser_pid=
  [ -z "$helper_group" ] || stop_group "$helper_group"
  helper_group=
}

cleanup() {
  stop_browser
  stop_all_groups
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export NO_AT_BRIDGE=1

# wait_for <file> <pattern> <group>: waits until a line of <file> matches, up to 60 s; fails
# within half a second when the group's program has ended.
wait_for() {
  local tick
  for tick in $(seq 1 6000); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    if ((tick % 50 == 0)) && ! group_alive "$3"; then
      echo "the program writing $1 ended before printing $2:" >&2
      cat "$1" >&2
      return 1
    fi
    sleep 0.01
  done
  echo "timed out after 60 s waiting for $2 in $1" >&2
  return 1
}

# memory <pid>: "<PSS MiB> <processes>" summed over the process and its descendants.
memory() {
  local pids=("$1") at=0 pss=0 pid
  while [ "$at" -lt "${#pids[@]}" ]; do
    pids+=($(pgrep -P "${pids[$at]}" || true))
    at=$((at + 1))
  done
  for pid in "${pids[@]}"; do
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$((pss / 1024)) ${#pids[@]}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start_display "$work"
start_session_bus "$work"
# The Secret Service of the session, as a desktop's login keyring: unlocked, in a home of its own.
mkdir -p "$work/keyring" && mkdir -m 700 "$work/runtime"
echo bench-password >"$work/password"
HOME=$work/keyring XDG_DATA_HOME=$work/keyring XDG_RUNTIME_DIR=$work/runtime \
  start_group "$work/password" "$work/keyring.log" gnome-keyring-daemon --foreground --unlock --components=secrets
keyring_group=$started
secret_service_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 600); do
  secret_service_owned && break
  group_alive "$keyring_group" || break
  sleep 0.1
done
secret_service_owned || { echo "the keyring daemon did not take the Secret Service:" >&2; cat "$work/keyring.log" >&2; exit 1; }

# The same built page for Chromium, from Vite's preview server: started directly (not through
# npx) so that ending its group ends the server. --strictPort makes it exit when the port is taken.
start_group /dev/null "$work/server.log" node node_modules/vite/bin/vite.js preview --host 127.0.0.1 --port "$port" --strictPort
address="http://127.0.0.1:$port/"
wait_for "$work/server.log" "Local: *$address" "$started" || { echo "cannot serve the page on port $port: is it taken?" >&2; exit 1; }

host_run() {
  local home=$work/host-$1 started_at loaded_at
  mkdir -p "$home"
  echo 'return performance.now();' >"$work/load.probe.js"
  started_at=$(date +%s%N)
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    start_group /dev/null "$home/out" "$probe" --hold-ms $((settle * 1000 + 2000)) "$work/load.probe.js"
  wait_for "$home/out" '^PROBE ' "$started"
  loaded_at=$(date +%s%N)
  sleep "$settle"
  echo "$(((loaded_at - started_at) / 1000000)) $(memory "$started")"
  stop_group "$started"
}

chromium_run() {
  local out=$work/chromium-$1 loaded
  start_group /dev/null "$out" node --import tsx bench/chromium-load.ts "$address"
  helper_group=$started
  wait_for "$out" '^LOADED ' "$helper_group"
  read -r _ loaded browser_pid < <(grep '^LOADED ' "$out")
  sleep "$settle"
  echo "$loaded $(memory "$browser_pid")"
  stop_browser
}

for run in $(seq 1 "$runs"); do
  host_run "$run" >>"$work/host.txt"
  chromium_run "$run" >>"$work/chromium.txt"
done

figure() { cut -d' ' -f"$2" "$1" | median; } # <results> <column>
echo
echo "## host start-up (median of $runs runs, alternating; memory ${settle} s after the load event)"
echo "session bus: a dbus-daemon of this run ($DBUS_SESSION_BUS_ADDRESS), with gnome-keyring-daemon as the Secret Service"
compare_line "time to the load event" "$(figure "$work/host.txt" 1)" "headless Chromium" "$(figure "$work/chromium.txt" 1)" ms "$runs"
compare_line "memory (PSS of its $(figure "$work/host.txt" 3) vs $(figure "$work/chromium.txt" 3) processes)" \
  "$(figure "$work/host.txt" 2)" "headless Chromium" "$(figure "$work/chromium.txt" 2)" MiB "$runs"

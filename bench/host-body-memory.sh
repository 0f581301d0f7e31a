#!/usr/bin/env bash
# Peak memory of the desktop host's own process (VmHWM) while its page sends command bodies at
# once: through its bridge, 8 calls of 240 MiB each (over the host's limit for one call, which
# the bridge refuses before sending) and 50 calls of 32 MiB each (within it, carried within the
# budget for bodies in flight and refused by the command afterwards); and 12 posts of 200 MiB
# each made by hand, past the bridge (refused unread); 12 web requests with bodies of 200 MiB
# each to an allow-listed port where nothing listens, which the page never sends nor cancels;
# 20 such web requests carrying one header of 20 MiB each; 20 sends of requests to a server
# that never answers, each call with an option header of 20 MiB (weighed while they wait, if
# the host took them); 20 calls naming a command of 20 MiB and 20 page requests for a path of
# 20 MiB (refused for their address before they leave the web view's process: the calls by the
# bridge, the page requests by the host's web process extension; an answer's length shown when
# it is long).
# Then 4,400 small key-store calls at once through the bridge, none of which the budget for
# bodies should refuse. Each case in a fresh program; beside the peak, what the host still
# holds (VmRSS) once every call has answered and its memory has settled. The web view's own
# processes, which hold the page's copies, are shown beside it for scale: the web process and
# the network process, each at its peak. Needs the built host (make build). Runs on a
# virtual display of its own.
#
#   bench/host-body-memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/process-group.sh
source bench/desktop-session.sh

probe=$(realpath -m "${PELMOX_BUILD_DIR:-build}/src/tests/pelmox-probe")
[ -x "$probe" ] || { echo "No $probe: run make build first" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  stop_all_groups
  # A web view's process may still be writing its cache as it exits.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
start_display "$work"

# use_keyring: from here on the programs find a session bus with an unlocked keyring daemon
# as the Secret Service, as on a desktop.
use_keyring() {
  start_session_bus "$work"
  mkdir -p "$work/keyring" && mkdir -m 700 "$work/runtime"
  echo bench-password >"$work/password"
  HOME=$work/keyring XDG_DATA_HOME=$work/keyring XDG_RUNTIME_DIR=$work/runtime \
    start_group "$work/password" "$work/keyring.log" gnome-keyring-daemon --foreground --unlock --components=secrets
  for _ in $(seq 1 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
  echo "the keyring daemon did not take the Secret Service:" >&2
  cat "$work/keyring.log" >&2
  return 1
}

# run_case <name> <calls> <MiB each> <way>: prints the name, the host's peak and what it holds
# at the end, the web view processes' peaks, in MiB, and how the calls ended. <way> is a command
# called through the bridge with a byte body, "by-hand" for posts past the bridge,
# "web-request" for web requests to $closed_port, "key-store" for small JSON calls, or one of
# the ways below that send <MiB each> in a header or an address instead of a body.
run_case() {
  local name=$1 calls=$2 mib=$3 way=$4 home=$work/$1 call
  mkdir -p "$home"
  touch "$home/hold"
  case $way in
    by-hand) call="fetch('pelmox://localhost/__command/plugin%3Afs%7Cwrite_file', { method: 'POST', body,
        headers: { 'Content-Type': 'application/octet-stream', 'Pelmox-Body-Length': String(body.byteLength) } })
      .then(async (answer) => { if (answer.status !== 200) throw new Error(await answer.text()); })" ;;
    web-request) call="ipc.invoke('plugin:http|fetch', body, { headers: { 'client-config': encodeURIComponent(JSON.stringify({
        method: 'POST', url: 'http://127.0.0.1:$closed_port/v1/chat/completions', headers: [] })) } })" ;;
    key-store) call="ipc.invoke('plugin:sealed-coffret|set_item', { key: 'pelmox.bench', value: 'sk-bench', requireAuth: null })" ;;
    web-request-header) call="ipc.invoke('plugin:http|fetch', body, { headers: { 'client-config': encodeURIComponent(JSON.stringify({
        method: 'GET', url: 'http://127.0.0.1:$closed_port/v1/chat/completions', headers: [['x-pad', pad]] })) } })" ;;
    # A call that names a command of the size, and a page request for a path of the size.
    command-address) call="ipc.invoke(pad, {})" ;;
    page-address) call="fetch('pelmox://localhost/assets/' + pad, { cache: 'no-store' })
      .then(async (answer) => { throw new Error(answer.status + ' ' + await answer.text()); })" ;;
    # A send that waits on a server that never answers, with an option header of the size.
    option-header) call="ipc.invoke('plugin:http|fetch', body, { headers: { 'client-config': encodeURIComponent(JSON.stringify({
        method: 'GET', url: 'http://127.0.0.1:$silent_port/v1/chat/completions', headers: [] })) } })
      .then((rid) => ipc.invoke('plugin:http|fetch_send', { rid }, { headers: { pad } }))" ;;
    *) call="ipc.invoke('$way', body, { headers: { path } })" ;;
  esac
  local padded=false
  case $way in *-header | *-address) padded=true ;; esac
  cat >"$home/probe.js" <<PROBE
const ipc = window.__PELMOX_IPC__;
const body = new Uint8Array($padded ? 0 : $mib * 1048576);
const path = encodeURIComponent('/nonexistent/pelmox-bench');
const pad = $padded ? 'a'.repeat($mib * 1048576) : '';
// An answer that repeats what was sent is shown by its start and its length.
const shown = (message) => message.length <= 200 ? message : message.slice(0, 40) + '… (' + message.length + ' characters)';
// Sends that wait on the silent server are counted as such after 30 seconds (the web view may
// take many to hand the host calls this large), and the host weighed with them; every other
// call is waited for.
const waited = new Promise((resolve) => '$way' === 'option-header' && setTimeout(() => resolve('still waiting after 30 s'), 30000));
const outcomes = await Promise.all(Array.from({ length: $calls }, () =>
  Promise.race([$call.then(() => 'done', (error) => shown(error.message)), waited])));
const counts = {};
for (const outcome of outcomes) counts[outcome] = (counts[outcome] ?? 0) + 1;
return { checks: {}, counts };
PROBE
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    start_group /dev/null "$home/out" "$probe" --hold-while "$home/hold" "$home/probe.js"
  local pid=$started
  until grep -q '^PROBE' "$home/out" 2>/dev/null; do
    group_alive "$pid" || { cat "$home/out" >&2; return 1; }
    sleep 0.2
  done
  local host_peak host_held=0 resident web_peak=0 network_peak=0 child
  host_peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status")
  for child in $(pgrep -P "$pid"); do
    case $(cat "/proc/$child/comm") in
      WebKitWebProces) web_peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$child/status") ;;
      WebKitNetworkPr) network_peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$child/status") ;;
    esac
  done
  # What it still holds once passing copies are gone: its figure once it has stopped moving;
  # then the window may close.
  host_held=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status")
  for _ in $(seq 1 60); do
    sleep 0.5
    resident=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status")
    [ "$resident" -ge $((host_held - 1)) ] && [ "$resident" -le $((host_held + 1)) ] && break
    host_held=$resident
  done
  rm -f "$home/hold"
  wait "$pid"
  forget_group "$pid"
  printf '%-48s host %6d MiB, holds %6d MiB   web process %6d MiB, network %4d MiB   %s\n' "$name" "$host_peak" \
    "$host_held" "$web_peak" "$network_peak" \
    "$(sed -n 's/^PROBE //p' "$home/out" | node -e 'let t = ""; process.stdin.on("data", (d) => (t += d)).on("end", () =>
      console.log(Object.entries(JSON.parse(t).counts).map(([m, n]) => n + "× " + m).join("; ")))')"
}

echo
echo "## host memory under parallel command bodies (peak resident memory)"
run_case "8 calls of 240 MiB at once (over the limit)" 8 240 'plugin:fs|write_file'
run_case "50 calls of 32 MiB at once (within it)" 50 32 'plugin:os|platform'
run_case "12 posts of 200 MiB at once past the bridge" 12 200 by-hand
# An allow-listed port where nothing listens: the requests fail at once.
closed_port=
for port in 11434 1234; do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then closed_port=$port; break; fi
done
if [ -n "$closed_port" ]; then
  run_case "12 web requests of 200 MiB, never sent" 12 200 web-request
  run_case "20 web requests with a 20 MiB header" 20 20 web-request-header
else
  echo "web requests to a closed port: skipped, something listens on both ports 1234 and 11434"
fi
# The other allow-listed port, with a server that takes connections and never answers.
silent_port=
for port in 1234 11434; do
  [ "$port" = "$closed_port" ] && continue
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then silent_port=$port; break; fi
done
if [ -n "$silent_port" ]; then
  start_group /dev/null "$work/silent.log" node -e "require('node:net').createServer(() => {}).listen($silent_port, '127.0.0.1')"
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$silent_port") 2>/dev/null && break
    sleep 0.1
  done
  run_case "20 waiting sends with a 20 MiB option header" 20 20 option-header
else
  echo "waiting sends with a large option header: skipped, no free port of 1234 and 11434 besides $closed_port"
fi
run_case "20 calls naming a 20 MiB command at once" 20 20 command-address
run_case "20 page requests for a 20 MiB path at once" 20 20 page-address
use_keyring
run_case "4,400 small key-store calls at once" 4400 0 key-store

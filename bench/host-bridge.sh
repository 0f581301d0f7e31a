#!/usr/bin/env bash
# The page's command bridge in the desktop host: round-trip time of a small command
# (`plugin:os|platform`) beside a plain request for an embedded file on the same scheme, and
# the time of a 32 MiB byte body: up to the host alone, and up and back down through the
# web-request commands and an echo server on 127.0.0.1. Medians of RUNS runs (3), each in a
# fresh program once its page has settled. Needs the built host (make build). Runs on a
# virtual display of its own.
#
#   bench/host-bridge.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/process-group.sh
source bench/desktop-session.sh

runs=${RUNS:-3}
probe=${PELMOX_BUILD_DIR:-build}/src/tests/pelmox-probe
[ -x "$probe" ] || { echo "No built host: run make build first" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  stop_all_groups
  # A web view's process may still be writing its cache as it exits.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export NO_AT_BRIDGE=1
# No session bus: the studio's key loads at start fail at once instead of launching one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

start_display "$work"
start_group /dev/null "$work/echo.out" node src/tests/e2e/echo_server.mjs
for _ in $(seq 1 100); do
  grep -q '^ECHO ' "$work/echo.out" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/^ECHO //p' "$work/echo.out")
[ -n "$port" ] || { cat "$work/echo.out" >&2; exit 1; }

cat >"$work/bridge.probe.js" <<PROBE
const ipc = window.__PELMOX_IPC__;
const size = 32 * 1024 * 1024;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.ceil(values.length * p) - 1];
const timed = async (work) => {
  const started = performance.now();
  await work();
  return performance.now() - started;
};

// The studio starts up first; measure once it is idle.
await new Promise((resolve) => setTimeout(resolve, 3000));

const small = [];
for (let i = 0; i < 50; i += 1) await ipc.invoke('plugin:os|platform');
for (let i = 0; i < 1000; i += 1) small.push(await timed(() => ipc.invoke('plugin:os|platform')));
const file = [];
for (let i = 0; i < 1000; i += 1) file.push(await timed(async () => (await fetch('/index.html')).text()));
const concurrent = await timed(() => Promise.all(Array.from({ length: 1000 }, () => ipc.invoke('plugin:os|platform'))));

const body = new Uint8Array(size);
for (let i = 0; i < size; i += 1) body[i] = (i * 31) & 255;
const up = [];
for (let i = 0; i < 5; i += 1) {
  // The host reads the whole body before the router refuses it: a pure page-to-host transfer.
  up.push(await timed(() => ipc.invoke('plugin:os|platform', body).catch(() => undefined)));
}
const config = { headers: { 'client-config': encodeURIComponent(JSON.stringify({
  method: 'POST', url: 'http://127.0.0.1:$port/v1/chat/completions', headers: [] })) } };
const roundTrip = [];
const down = [];
for (let i = 0; i < 3; i += 1) {
  roundTrip.push(await timed(async () => {
    const rid = await ipc.invoke('plugin:http|fetch', body, config);
    const head = await ipc.invoke('plugin:http|fetch_send', { rid });
    let received = 0;
    down.push(await timed(async () => {
      for (;;) {
        const chunk = await ipc.invoke('plugin:http|fetch_read_body', { rid: head.rid });
        if (new Uint8Array(chunk).at(-1) === 1) break;
        received += chunk.byteLength - 1;
      }
    }));
    if (received !== size) throw new Error('echo answered ' + received + ' bytes');
  }));
}
return {
  smallMean: small.reduce((a, b) => a + b) / small.length, smallP95: percentile(small, 0.95),
  fileMean: file.reduce((a, b) => a + b) / file.length,
  concurrent, up: median(up), roundTrip: median(roundTrip), down: median(down),
};
PROBE

# A run that outlasts its limit (on a loaded machine) is reported and the others still count.
limit=180
touch "$work/results.jsonl"
for run in $(seq 1 "$runs"); do
  home=$work/run-$run
  mkdir -p "$home"
  # timeout ends the probe's whole process group, the web view's processes with it.
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    start_group /dev/null "$home/out" timeout -k 10 "$limit" "$probe" "$work/bridge.probe.js"
  status=0
  wait "$started" || status=$?
  forget_group "$started"
  case $status in
    0) sed -n 's/^PROBE //p' "$home/out" >>"$work/results.jsonl" ;;
    124 | 137) echo "host command bridge: run $run of $runs timed out after $limit s" ;;
    *) cat "$home/out" >&2; exit 1 ;;
  esac
done
[ -s "$work/results.jsonl" ] || { echo "host command bridge: every run timed out after $limit s"; exit 1; }

node -e '
  const runs = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((line) => JSON.parse(line));
  const median = (key) => runs.map((run) => run[key]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
  const mib = 32;
  const row = (label, value) => console.log(label.padEnd(58) + value);
  console.log();
  console.log(`## host command bridge (median of ${runs.length} runs)`);
  // The page clock counts whole milliseconds: per-call figures are means over 1000 calls.
  row("small command, plugin:os|platform: mean (p95)", `${median("smallMean").toFixed(2)} ms (${median("smallP95").toFixed(0)} ms)`);
  row("embedded file on the same scheme, for scale: mean", `${median("fileMean").toFixed(2)} ms`);
  row("1000 small commands at once", `${median("concurrent").toFixed(0)} ms (${(1000 / median("concurrent") * 1000).toFixed(0)} calls/s)`);
  row(`${mib} MiB body page -> host`, `${median("up").toFixed(0)} ms (${(mib / median("up") * 1000).toFixed(0)} MiB/s)`);
  const down = median("down");
  row(`${mib} MiB up and back (web requests to 127.0.0.1)`,
      `${median("roundTrip").toFixed(0)} ms, of which the body reads ${down.toFixed(0)} ms ` +
      `(${(mib / down * 1000).toFixed(0)} MiB/s in 1 MiB chunks)`);
' "$work/results.jsonl"

#!/usr/bin/env bash
# Peak memory of the desktop host's own process (VmHWM) while its page sends command bodies at
# once through its bridge: 8 calls of 240 MiB each (over the host's limit for one call, which
# the bridge refuses before sending), 50 calls of 32 MiB each (within it, carried within the
# budget for bodies in flight and refused by the command afterwards), and 12 web requests with
# bodies of 200 MiB each to an allow-listed port where nothing listens, which the page never
# sends nor cancels. Each case in a fresh program; beside the peak, what the host still holds
# (VmRSS) once every call has answered. The web view's own processes, which hold the page's
# copies, are shown beside it for scale.
# Needs the built host (make build). Runs on a virtual display of its own.
#
#   bench/host-body-memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${PELMOX_BENCH_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" env PELMOX_BENCH_ON_XVFB=1 "$0" "$@"
fi

probe=$(realpath -m "${PELMOX_BUILD_DIR:-build}/src/tests/pelmox-probe")
[ -x "$probe" ] || { echo "No $probe: run make build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }' EXIT
export NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus

# case <name> <calls> <MiB each> <command> <headers>: prints the name, the host's peak and
# what it holds at the end, the web process's peak, in MiB, and how the calls ended. The
# headers are a JavaScript expression.
run_case() {
  local name=$1 calls=$2 mib=$3 command=$4 headers=$5 home=$work/$1
  mkdir -p "$home"
  cat >"$home/probe.js" <<PROBE
const ipc = window.__PELMOX_IPC__;
const body = new Uint8Array($mib * 1048576);
const headers = $headers;
const outcomes = await Promise.all(Array.from({ length: $calls }, () =>
  ipc.invoke('$command', body, { headers }).then(() => 'done', (error) => error.message)));
const counts = {};
for (const outcome of outcomes) counts[outcome] = (counts[outcome] ?? 0) + 1;
return { checks: {}, counts };
PROBE
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    "$probe" --hold-ms 3000 "$home/probe.js" >"$home/out" 2>"$home/err" &
  local pid=$!
  until grep -q '^PROBE' "$home/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { cat "$home/out" "$home/err" >&2; return 1; }
    sleep 0.2
  done
  local host_peak host_held web_peak=0 child
  host_peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status")
  host_held=$(awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status")
  for child in $(pgrep -P "$pid"); do
    if [ "$(cat "/proc/$child/comm")" = WebKitWebProces ]; then
      web_peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$child/status")
    fi
  done
  wait "$pid"
  printf '%-52s host %6d MiB, holds %6d MiB   web process %6d MiB   %s\n' "$name" "$host_peak" "$host_held" "$web_peak" \
    "$(sed -n 's/^PROBE //p' "$home/out" | node -e 'let t = ""; process.stdin.on("data", (d) => (t += d)).on("end", () =>
      console.log(Object.entries(JSON.parse(t).counts).map(([m, n]) => n + "× " + m).join("; ")))')"
}

echo
echo "## host memory under parallel command bodies (peak resident memory)"
file_path="{ path: encodeURIComponent('/nonexistent/pelmox-bench') }"
run_case "8 calls of 240 MiB at once (over the limit)" 8 240 'plugin:fs|write_file' "$file_path"
run_case "50 calls of 32 MiB at once (within it)" 50 32 'plugin:os|platform' "$file_path"
# An allow-listed port where nothing listens: the requests fail at once.
closed_port=
for port in 11434 1234; do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then closed_port=$port; break; fi
done
if [ -n "$closed_port" ]; then
  request="{ 'client-config': encodeURIComponent(JSON.stringify({ method: 'POST',
    url: 'http://127.0.0.1:$closed_port/v1/chat/completions', headers: [] })) }"
  run_case "12 web requests of 200 MiB, never sent (port $closed_port)" 12 200 'plugin:http|fetch' "$request"
else
  echo "12 web requests of 200 MiB: skipped, something listens on both ports 1234 and 11434"
fi

#!/usr/bin/env bash
# Throughput of a 25 MiB download from a server on 127.0.0.1 through the host's web client,
# beside the same download with curl: the fetch engine alone, and through the page's command
# bridge in the real host (when it is built), median of RUNS runs (5) each.
# Needs the built host and benchmarks (make build). Sends nothing beyond 127.0.0.1.
#
#   bench/host-fetch.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELMOX_BUILD_DIR:-build}
bench=$(realpath -m "$build/src/http/pelmox-http-bench")
probe=$(realpath -m "$build/src/tests/pelmox-probe")
runs=${RUNS:-5}
size_mib=25
[ -x "$bench" ] || { echo "No $bench: run make build first" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

# The server runs until its standard input closes. It takes an allow-listed local port when
# one is free, so the page (whose allow-list is compiled in) may reach it too.
mkfifo "$work/hold"
"$bench" serve "$size_mib" 1234 11434 <"$work/hold" >"$work/server.out" &
server_pid=$!
exec 3>"$work/hold"
for _ in $(seq 1 100); do
  [ -s "$work/server.out" ] && break
  sleep 0.05
done
origin=$(head -1 "$work/server.out")
[ -n "$origin" ] || { echo "the bench server did not start" >&2; exit 1; }
url=$origin/v1/chat/completions

# median_rate: reads "<bytes> <seconds>" lines; prints the median MiB/s and the run count.
median_rate() {
  awk '{ printf "%.6f\n", $1 / 1048576 / $2 }' | sort -n |
    awk '{ r[NR] = $1 } END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2; printf "%7.1f MiB/s (median of %d)\n", m, NR }'
}

echo "Download of $size_mib MiB from $origin"
printf '  %-34s' "curl (command line)"
for _ in $(seq 1 "$runs"); do
  curl --noproxy '*' -s -o /dev/null -w '%{size_download} %{time_total}\n' "$url"
done | median_rate

printf '  %-34s' "host fetch engine"
"$bench" fetch "$url" "$runs" | median_rate

port=${origin##*:}
if [ -x "$probe" ] && { [ "$port" = 1234 ] || [ "$port" = 11434 ]; }; then
  sed -e "s|BENCH_URL|$url|" -e "s|BENCH_RUNS|$runs|" bench/host-fetch.probe.js >"$work/fetch.probe.js"
  printf '  %-34s' "host fetch through the page"
  (
    cd "$work"
    export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config NO_AT_BRIDGE=1
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
    timeout 300 xvfb-run -a -s "-screen 0 1400x900x24" "$probe" "$work/fetch.probe.js" 2>"$work/probe.err" || cat "$work/probe.err" >&2
  ) | sed -n 's/^PROBE //p' |
    node -e 'let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
      for (const run of JSON.parse(text).runs) console.log(run.bytes, run.seconds); })' | median_rate
else
  echo "  (through the page: skipped, no built host probe or no free port 1234/11434)"
fi

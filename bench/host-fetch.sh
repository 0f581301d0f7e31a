#!/usr/bin/env bash
# Throughput of a 25 MiB download from a server on 127.0.0.1 through the desktop host's web
# requests as the page makes them (start, send, read the body through the command bridge),
# beside the same download with curl; the host's fetch engine alone beside curl; and, for
# scale, the rate at which the page merely makes typed arrays of the same sizes and fills them,
# with no transfer at all (every way into the page pays that). One warm-up each, then RUNS
# runs (5) alternating curl, engine and page; medians and ratios.
# Each page run is a fresh program that downloads once to warm up and once measured.
# Then the host's memory under downloads that nobody reads: the fetch engine alone starts
# many downloads of 64 MiB from a TLS server on 127.0.0.1 that speaks HTTP/2 (as the model
# services do) or only HTTP/1.1, takes their heads and reads nothing; once its process has
# settled, the growth of its resident memory and the body bytes the engine counts. And its
# memory under requests with one large header each that fail at once and are never sent.
# Needs the built host (make build). Sends nothing beyond 127.0.0.1.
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
[ -x "$probe" ] || { echo "No $probe: run make build first" >&2; exit 1; }

if [ -z "${PELMOX_BENCH_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" env PELMOX_BENCH_ON_XVFB=1 "$0" "$@"
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

# The server runs until its standard input closes. It must take an allow-listed local port,
# so that the page (whose allow-list is compiled in) may reach it.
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
port=${origin##*:}
[ "$port" = 1234 ] || [ "$port" = 11434 ] || { echo "ports 1234 and 11434 are taken: the page may reach no other" >&2; exit 1; }
url=$origin/v1/chat/completions

export NO_AT_BRIDGE=1
# No session bus: the studio's key loads at start fail at once instead of launching one.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
sed -e "s|BENCH_URL|$url|" bench/host-fetch.probe.js >"$work/fetch.probe.js"

# Each prints one line "<bytes> <seconds>".
curl_run() { curl --noproxy '*' -s -o /dev/null -w '%{size_download} %{time_total}\n' "$url"; }
engine_run() { "$bench" fetch "$url" 1; }
page_run() {
  local home=$work/page-$1
  mkdir -p "$home"
  XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    timeout 300 "$probe" "$work/fetch.probe.js" >"$home/out" 2>"$home/err" || { cat "$home/out" "$home/err" >&2; return 1; }
  sed -n 's/^PROBE //p' "$home/out" | node -e 'let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
    const { bytes, seconds, landingSeconds } = JSON.parse(text).measured;
    console.log(bytes, seconds); console.error(bytes, landingSeconds); })' 2>>"$work/landing.txt"
}

curl_run >/dev/null
engine_run >/dev/null
for run in $(seq 1 "$runs"); do
  curl_run >>"$work/curl.txt"
  engine_run >>"$work/engine.txt"
  page_run "$run" >>"$work/page.txt"
done

# Every run must have moved the whole body.
expected=$((size_mib * 1048576))
for file in curl engine page; do
  awk -v expected="$expected" -v name="$file" '$1 != expected { print name " run moved " $1 " bytes" > "/dev/stderr"; exit 1 }' "$work/$file.txt"
done

median_rate() { # file -> median MiB/s
  awk '{ printf "%.6f\n", $1 / 1048576 / $2 }' "$1" | sort -n |
    awk '{ r[NR] = $1 } END { printf "%.1f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
row() { # label ours curl
  printf '%-48s studio %7.1f MiB/s   curl %7.1f MiB/s   ratio %.2f×   (median of %d, alternating)\n' \
    "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN { print a / b }')" "$runs"
}

curl_rate=$(median_rate "$work/curl.txt")
echo
echo "## host web requests: $size_mib MiB download from $origin"
row "download through the page (command bridge)" "$(median_rate "$work/page.txt")" "$curl_rate"
row "download by the host's fetch engine alone" "$(median_rate "$work/engine.txt")" "$curl_rate"
row "page's own typed arrays, filled (no transfer)" "$(median_rate "$work/landing.txt")" "$curl_rate"

echo
echo "## host memory under unread downloads of 64 MiB each (fetch engine, TLS server on 127.0.0.1)"
for unread in "100 http2 HTTP/2" "100 http1 HTTP/1.1" "200 http1 HTTP/1.1"; do
  read -r count protocol label <<<"$unread"
  read -r grown held < <("$bench" unread "$count" 64 "$protocol")
  printf '%-48s host +%5d MiB resident   engine holds %4d MiB\n' "$count unread bodies over $label" "$grown" "$held"
done

echo
echo "## host memory under request headers (fetch engine, requests that fail at once, never sent)"
read -r grown started refused < <("$bench" headers 32 32)
printf '%-48s host +%5d MiB resident   %d started, %d refused\n' "32 requests with one 32 MiB header each" "$grown" "$started" "$refused"

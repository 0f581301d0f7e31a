#!/usr/bin/env bash
# The page saving through the real host: the save dialog answered from the keyboard with
# xdotool, the picked file written, the file scope holding everywhere else. On a virtual
# display of its own, with a fresh temporary home.
#
#   page_save_e2e.sh <host probe program>
set -euo pipefail

probe=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${PELMOX_SAVE_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" env PELMOX_SAVE_ON_XVFB=1 "$0" "$@"
fi

work=$(mktemp -d)
probe_pid=
cleanup() {
  [ -n "$probe_pid" ] && { kill "$probe_pid" 2>/dev/null || true; wait "$probe_pid" 2>/dev/null || true; }
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export NO_AT_BRIDGE=1 GTK_A11Y=none
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus  # the key store is not part of this
mkdir -p "$HOME" "$XDG_CACHE_HOME/com.tobal.pelmox"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# dialog <keys...>: waits for the save dialog, then sends it the keys.
dialog() {
  local id=
  # The bounds of two minutes only end a hang: a busy machine takes tens of seconds per step.
  for _ in $(seq 1 1200); do
    id=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    kill -0 "$probe_pid" 2>/dev/null || fail "the host ended before its dialog: $(cat "$work/probe.out" "$work/probe.err")"
    sleep 0.1
  done
  [ -n "$id" ] || fail "no save dialog"
  xdotool windowfocus --sync "$id"
  sleep 0.3  # the chooser loads its folder
  xdotool key --clearmodifiers "$@"
  for _ in $(seq 1 1200); do
    xdotool search --onlyvisible --name '^Save File$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the save dialog stayed open"
}

sed -e "s|HOME_DIR|$HOME|" -e "s|CACHE_DIR|$XDG_CACHE_HOME/com.tobal.pelmox|" "$here/page-save.probe.js" >"$work/save.probe.js"
timeout 300 "$probe" "$work/save.probe.js" >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
dialog Return
dialog Escape
status=0
wait "$probe_pid" || status=$?
probe_pid=
[ "$status" -eq 0 ] || fail "probe exited with $status: $(cat "$work/probe.out" "$work/probe.err")"

result=$(sed -n 's/^PROBE //p' "$work/probe.out")
[ -n "$result" ] || fail "no probe result: $(cat "$work/probe.out" "$work/probe.err")"
node -e '
  const result = JSON.parse(process.argv[1]);
  const failed = Object.entries(result.checks).filter(([, passed]) => passed !== true).map(([name]) => name);
  console.log(JSON.stringify(result, null, 2));
  if (failed.length > 0) { console.error("failed checks: " + failed.join(", ")); process.exit(1); }
' "$result" || fail "page checks"

[ "$(cat "$HOME/chair.pelmox.json")" = '{"version":1,"name":"Chair"}' ] || fail "saved file: $(cat "$HOME/chair.pelmox.json")"
[ "$(cat "$XDG_CACHE_HOME/com.tobal.pelmox/scratch.bin")" = cache ] || fail "cache file missing"
[ ! -e "$HOME/table.pelmox.json" ] && [ ! -e "$XDG_CACHE_HOME/escape.bin" ] || fail "a refused write left a file"
echo "PASS"

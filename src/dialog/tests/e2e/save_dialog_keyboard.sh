#!/usr/bin/env bash
# The save dialog as a user drives it, on a virtual display: the keyboard through xdotool.
#
#   save_dialog_keyboard.sh <probe program>
set -euo pipefail

probe=$1
if [ -z "${PELMOX_DIALOG_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" env PELMOX_DIALOG_ON_XVFB=1 "$0" "$@"
fi

work=$(mktemp -d)
probe_pid=
cleanup() {
  [ -n "$probe_pid" ] && { kill "$probe_pid" 2>/dev/null || true; wait "$probe_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
# A fresh home with no documents folder: the dialog opens in the home folder.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export NO_AT_BRIDGE=1 GTK_A11Y=none
mkdir -p "$HOME"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start <default path>: runs the probe and waits for its dialog; prints the dialog's window id.
start() {
  "$probe" "$1" >"$work/answer" 2>"$work/probe.err" &
  probe_pid=$!
  local id=
  # Two minutes only end a hang: a busy machine takes tens of seconds to show the dialog.
  for _ in $(seq 1 1200); do
    id=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { cat "$work/probe.err" >&2; fail "no save dialog"; }
  xdotool windowfocus --sync "$id"
  sleep 0.3  # the chooser loads its folder
  echo "$id"
}

# answer: waits for the probe to answer and end; prints its answer.
answer() {
  for _ in $(seq 1 100); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$probe_pid" || true
  probe_pid=
  cat "$work/answer"
}

# The suggested name, never the page's folder: Return saves it in the home folder.
start "../../etc/suggested.glb" >/dev/null
xdotool key --clearmodifiers Return
got=$(answer)
[ "$got" = "PICKED $HOME/suggested.glb ADMITTED yes" ] || fail "suggested name: $got"
echo "suggested name kept, folder the host's: $got"

# A name typed over the suggestion.
start "model.stl" >/dev/null
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "typed.stl"
xdotool key --clearmodifiers Return
got=$(answer)
[ "$got" = "PICKED $HOME/typed.stl ADMITTED yes" ] || fail "typed name: $got"
echo "typed name: $got"

# An existing file asks before it is replaced; nothing is answered until then.
echo "old" >"$HOME/existing.glb"
start "existing.glb" >/dev/null
xdotool key --clearmodifiers Return
# The confirmation is a third window of the probe's; until it is answered, the probe answers nothing.
confirm=0
for _ in $(seq 1 1200); do
  confirm=$(xdotool search --onlyvisible --pid "$probe_pid" --name '.' 2>/dev/null | wc -l || true)
  [ "$confirm" -ge 3 ] && break
  kill -0 "$probe_pid" 2>/dev/null || break
  sleep 0.1
done
[ ! -s "$work/answer" ] || fail "answered before the replacement was confirmed: $(cat "$work/answer")"
[ "$confirm" -ge 3 ] || fail "no confirmation dialog ($confirm windows)"
xdotool key --clearmodifiers alt+r
got=$(answer)
[ "$got" = "PICKED $HOME/existing.glb ADMITTED yes" ] || fail "replace: $got"
[ "$(cat "$HOME/existing.glb")" = "old" ] || fail "the dialog itself changed the file"
echo "replacement confirmed first: $got"

# Escape cancels.
start "cancelled.glb" >/dev/null
xdotool key --clearmodifiers Escape
got=$(answer)
[ "$got" = "CANCELLED" ] || fail "escape: $got"
echo "escape: $got"
echo "PASS"

#!/usr/bin/env bash
# Runs the Secret Service tests against a real gnome-keyring. Each phase gets its own D-Bus
# session and keyring daemon over one temporary HOME, so items written in one phase must
# survive a restart of both the store and the daemon to be read in the next.
# Usage: run_secret_service_tests.sh <secret service test binary>
# Inside a session, "start-daemon" and "stop-daemon" start and stop that session's daemon.
set -euo pipefail
self=$(readlink -f "$0")

secret_service_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}

# Polls a condition; the bound only ends a hang, as a loaded machine starts a daemon slowly.
wait_until() {
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done
  echo "timed out waiting for: $*" >&2
  return 1
}

pid_file() { echo "$XDG_RUNTIME_DIR/keyring-daemon.pid"; }

case "${1:-}" in
  start-daemon)
    printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    echo $! > "$(pid_file)"
    # Owning the name first keeps D-Bus from activating a second daemon.
    wait_until secret_service_owned
    exit 0 ;;
  stop-daemon)
    kill "$(cat "$(pid_file)")" 2>/dev/null || true
    wait_until bash -c '! "$0" owned' "$self"
    exit 0 ;;
  owned)
    secret_service_owned
    exit ;;
  freeze-daemon)
    kill -STOP "$(cat "$(pid_file)")"
    exit 0 ;;
  thaw-daemon)
    kill -CONT "$(cat "$(pid_file)")"
    exit 0 ;;
esac

tests=$1
for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export KEYRING_PASSWORD=test-password
# How a test restarts the keyring daemon under a running store, or makes it stop answering
# and answer again.
export KEYRING_RESTART="'$self' stop-daemon && '$self' start-daemon"
export KEYRING_FREEZE="'$self' freeze-daemon" KEYRING_THAW="'$self' thaw-daemon"

in_keyring_session() {
  dbus-run-session -- bash -c '
    "$0" start-daemon
    status=0
    "$@" || status=$?
    "$0" thaw-daemon
    "$0" stop-daemon
    exit "$status"' "$self" "$@"
}

in_keyring_session "$tests" --gtest_filter='FirstSession.*'
in_keyring_session "$tests" --gtest_filter='SecondSession.*'
in_keyring_session "$tests" --gtest_filter='LockedKeyring.*'
in_keyring_session "$tests" --gtest_filter='FrozenSecretService.*'
DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" "$tests" --gtest_filter='NoSecretService.*'

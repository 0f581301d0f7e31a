# Sourced by the shell benchmarks after process-group.sh: a virtual display and a D-Bus session
# bus of the benchmark's own, each in a process group of its own like every other program the
# benchmark starts, so that its clean-up ends them (xvfb-run leaves its X server running when
# its own clean-up fails).

# wait_written <file> <group> <what>: waits up to 60 s for a line in <file>; fails at once
# when the group's program has ended.
wait_written() {
  for _ in $(seq 1 600); do
    [ -s "$1" ] && return 0
    group_alive "$2" || { echo "$3 did not start" >&2; return 1; }
    sleep 0.1
  done
  echo "$3 did not start within 60 s" >&2
  return 1
}

# start_display <folder>: a virtual X display (1400 × 900, 24 bits) on a free number; exports DISPLAY.
start_display() {
  local fd
  exec {fd}>"$1/display"
  start_group /dev/null "$1/xvfb.log" Xvfb -displayfd "$fd" -screen 0 1400x900x24 -nolisten tcp
  exec {fd}>&-
  wait_written "$1/display" "$started" "the virtual display (Xvfb)" || { cat "$1/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$1/display")"
}

# start_session_bus <folder>: a D-Bus session bus as a desktop session has; exports
# DBUS_SESSION_BUS_ADDRESS. Services it starts on demand join its process group.
start_session_bus() {
  local fd
  exec {fd}>"$1/bus-address"
  start_group /dev/null "$1/bus.log" dbus-daemon --session --nofork --print-address="$fd"
  exec {fd}>&-
  wait_written "$1/bus-address" "$started" "the session bus (dbus-daemon)" || { cat "$1/bus.log" >&2; return 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}

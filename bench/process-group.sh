# Sourced by the shell benchmarks. Each program a benchmark starts runs in a process group of
# its own, so that ending it ends every process it started (a browser's helpers, the web
# view's processes, a server behind its wrapper), not just the first one.

groups_started=()

# start_group <input> <log> <command...>: starts the command in a new session, and so a new
# process group, reading <input> and writing <log>; sets $started to the group's id.
start_group() {
  local input=$1 log=$2
  shift 2
  # A background child of this shell never leads a group, so setsid does not fork: $! is the
  # program itself and the id of its new group.
  setsid "$@" <"$input" >"$log" 2>&1 &
  started=$!
  groups_started+=("$started")
}

# group_alive <id>: whether a process of the group still runs (an unreaped leader does not).
# The leader counts even before it has made its group: just started, it is still in ours.
group_alive() {
  ps -e -o pid=,pgid=,stat= |
    awk -v group="$1" '($1 == group || $2 == group) && $3 !~ /^Z/ { found = 1 } END { exit !found }'
}

# stop_group <id>: ends a process group (TERM, then KILL after 5 s) and reaps its leader.
stop_group() {
  local group=$1
  kill -TERM -- "-$group" 2>/dev/null || true
  for _ in $(seq 1 50); do
    group_alive "$group" || break
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
  forget_group "$group"
}

# forget_group <id>: a group that has ended (its leader reaped by `wait`) is no longer ours to
# stop: its id may come to name someone else's group.
forget_group() {
  local kept=() id
  for id in "${groups_started[@]}"; do [ "$id" = "$1" ] || kept+=("$id"); done
  groups_started=("${kept[@]}")
}

# stop_all_groups: ends every group still running, newest first.
stop_all_groups() {
  while ((${#groups_started[@]})); do stop_group "${groups_started[-1]}"; done
}

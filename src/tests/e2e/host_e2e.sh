#!/usr/bin/env bash
# End-to-end checks of the desktop host: the real program with the real front end, on a
# virtual X display of its own, with its data folders in a fresh temporary home.
#
#   host_e2e.sh <case> <host program> <probe program> [viewer address | port]
#
# The probe is the test build of the host: it runs one of the *.probe.js function bodies
# in the page once the page has loaded and prints "PROBE <json>" with a `checks` object. The
# viewer address is the one the probe's front end was built with, for the cases that need one;
# the port, that of the loopback stand-in for a service that the probe's build admits.
set -euo pipefail

case_name=$1
host=$2
probe=$3
here=$(cd "$(dirname "$0")" && pwd)

needs_display=true
[ "$case_name" = FailsWithoutADisplay ] && needs_display=false
if $needs_display && [ -z "${PELMOX_E2E_ON_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1400x900x24" env PELMOX_E2E_ON_XVFB=1 "$0" "$@"
fi

work=$(mktemp -d)
host_pid=
server_pid=
cleanup() {
  for pid in $host_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The web view's helper processes outlive the program by a moment and may still write
  # their caches.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export NO_AT_BRIDGE=1  # no accessibility bus on the virtual display
# No session bus unless a case brings its own: the key store's calls at start-up then fail at
# once instead of launching a bus (and a keyring) that would outlive the test.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
cd "$work"             # nothing may depend on where the program starts from

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run_probe <name> [hold] [probe file]: runs <name>.probe.js (or the given file) in the
# page and checks every entry of its `checks` object. After answering, the window stays open
# for `hold` milliseconds, or, when `hold` is a path, for as long as that file exists. The
# probe starts through $probe_launcher when one is set. The time limit, $probe_seconds,
# only ends a hang.
probe_launcher=()
probe_seconds=300
run_probe() {
  local name=$1 hold=${2:-0} file=${3:-$here/$1.probe.js} status=0 hold_option
  if [[ $hold =~ ^[0-9]+$ ]]; then hold_option=(--hold-ms "$hold"); else hold_option=(--hold-while "$hold"); fi
  timeout "$probe_seconds" "${probe_launcher[@]}" "$probe" "${hold_option[@]}" "$file" >"$work/$name.out" 2>"$work/$name.err" ||
    status=$?
  [ "$status" -eq 0 ] || { cat "$work/$name.out" "$work/$name.err" >&2; fail "$name probe exited with $status"; }
  local result
  result=$(sed -n 's/^PROBE //p' "$work/$name.out")
  [ -n "$result" ] || { cat "$work/$name.out" "$work/$name.err" >&2; fail "$name probe gave no result"; }
  node -e '
    const result = JSON.parse(process.argv[1]);
    const failed = Object.entries(result.checks).filter(([, passed]) => passed !== true).map(([name]) => name);
    console.log(JSON.stringify(result, null, 2));
    if (failed.length > 0) { console.error("failed checks: " + failed.join(", ")); process.exit(1); }
  ' "$result" || fail "$name probe"
}

# probe_process <job>: prints the id of the probe program that run_probe runs as the background
# job <job> (under the job's shell, then timeout), once it has started.
probe_process() {
  local job=$1 process=
  for _ in $(seq 1 600); do
    process=$(pgrep -P "$(pgrep -P "$job" | head -1)" 2>/dev/null | head -1 || true)
    [ -n "$process" ] && break
    sleep 0.1
  done
  [ -n "$process" ] || fail "the probe did not start"
  echo "$process"
}

# wait_for_window: prints the id of the one visible window titled "Pelmox Studio".
wait_for_window() {
  local ids
  for _ in $(seq 1 600); do
    ids=$(xdotool search --onlyvisible --name '^Pelmox Studio$' 2>/dev/null || true)
    [ -n "$ids" ] && break
    sleep 0.2
  done
  [ -n "$ids" ] || fail "no window titled Pelmox Studio"
  [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "more than one window titled Pelmox Studio: $ids"
  echo "$ids"
}

# answer_save_dialog <window id>: accepts the save dialog's suggested file with Return. A
# chooser still loading its folder lets an early Return pass, so Return is pressed again for
# as long as the dialog stays open.
answer_save_dialog() {
  local dialog=$1
  save_dialog_open() { xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | grep -qx "$dialog"; }
  for _ in $(seq 1 20); do
    save_dialog_open || return 0
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    for _ in $(seq 1 50); do
      save_dialog_open || return 0
      sleep 0.1
    done
  done
}

# wait_for_save_dialog: prints the id of the visible save dialog once it shows, nothing if it
# does not within two minutes, which only end a hang.
wait_for_save_dialog() {
  local dialog=
  for _ in $(seq 1 1200); do
    dialog=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  echo "$dialog"
}

# use_stub_browser: the desktop's default handler of http, https and the app's own scheme
# becomes a stub browser that adds each address it is given as a line to $browser_record.
# stub_browsers_done waits until no stub launched so far is still writing.
browser_record=$work/browser-opened.txt
use_stub_browser() {
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
  cat >"$work/stub-browser.sh" <<STUB
#!/bin/sh
printf '%s\n' "\$1" >>"$browser_record"
STUB
  chmod +x "$work/stub-browser.sh"
  cat >"$XDG_DATA_HOME/applications/pelmox-stub-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Stub browser
Exec=$work/stub-browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/pelmox;
NoDisplay=true
ENTRY
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<DEFAULTS
[Default Applications]
x-scheme-handler/http=pelmox-stub-browser.desktop
x-scheme-handler/https=pelmox-stub-browser.desktop
x-scheme-handler/pelmox=pelmox-stub-browser.desktop
DEFAULTS
}
stub_browsers_done() {
  for _ in $(seq 1 600); do
    pgrep -f "$work/stub-browser.sh" >/dev/null || return 0
    sleep 0.1
  done
  fail "a stub browser is still running"
}

# weigh_probe <name> <file>: run_probe of <file>, the window held open until the page has
# answered, and sets $peak to the probe program's peak resident memory by then, in MiB.
weigh_probe() {
  local name=$1 file=$2 job process
  touch "$work/$name.hold"
  run_probe "$name" "$work/$name.hold" "$file" &
  job=$!
  process=$(probe_process "$job") || exit 1
  until grep -q '^PROBE' "$work/$name.out" 2>/dev/null; do
    kill -0 "$job" 2>/dev/null || break
    sleep 0.2
  done
  peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$process/status" 2>/dev/null || echo 0)
  rm -f "$work/$name.hold"
  wait "$job" || exit 1
}

# Under the address sanitizer, whose quarantine keeps freed blocks resident for a while, the
# host's memory says little about what it was handed, and its allocator takes no other in front
# of it: such a probe is not weighed.
probe_weighed() { ! ldd "$probe" | grep -q libasan; }

# with_largest_block <command> <name> [...]: runs the command (run_probe, weigh_probe or
# drive_probe of the probe <name>) with the largest-block counter preloaded into a weighed probe,
# and sets $largest to the largest block that its host allocated, in bytes; empty for a probe
# not weighed.
with_largest_block() {
  if probe_weighed; then probe_launcher=(env "LD_PRELOAD=$(dirname "$probe")/pelmox-largest-block.so"); fi
  "$@"
  probe_launcher=()
  largest=$(sed -n 's/^LARGEST-BLOCK //p' "$work/$2.err")
}

# copied_none_of_20_mib <what>: fails when the probe, weighed, allocated a block of 20 MiB or more
# under <what>.
copied_none_of_20_mib() {
  ! probe_weighed || [ "${largest:-$((20 << 20))}" -lt $((20 << 20)) ] ||
    fail "the host allocated a block of ${largest:-unknown} bytes under $1"
}

# The rest of the line "<WORD> …" that a server prints once it listens, waiting for it up to a
# minute; empty if it never comes.
announcement() {
  local file=$1 word=$2
  for _ in $(seq 1 600); do
    grep -q "^$word " "$file" 2>/dev/null && break
    sleep 0.1
  done
  sed -n "s/^$word //p" "$file"
}

# start_bulk_server <downloads>: starts bulk_server.mjs, which waits for that many downloads,
# with the line "go" to be written to descriptor 4, and sets $bulk_port.
start_bulk_server() {
  mkfifo "$work/bulk.in"
  node "$here/bulk_server.mjs" "$1" <"$work/bulk.in" >"$work/bulk.out" 2>&1 &
  server_pid=$!
  exec 4>"$work/bulk.in"
  bulk_port=$(announcement "$work/bulk.out" BULK)
  [ -n "$bulk_port" ] || { cat "$work/bulk.out" >&2; fail "the bulk server did not start"; }
}

# use_keyring: the key store needs a Secret Service. From here on every probe starts in a
# D-Bus session of its own with a keyring daemon of its own, which unlocks (the first time:
# creates) the one keyring file of this test; so a later probe finds what an earlier one stored
# only if it reached the disk. keyring_run <command...> runs a command the same way.
use_keyring() {
  export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  cat >"$work/keyring-session.sh" <<'SESSION'
#!/usr/bin/env bash
printf %s e2e-password | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!
for _ in $(seq 1 1200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
status=0
"$@" || status=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit "$status"
SESSION
  chmod +x "$work/keyring-session.sh"
  probe_launcher=(dbus-run-session -- "$work/keyring-session.sh")
}
keyring_run() {
  dbus-run-session -- "$work/keyring-session.sh" "$@"
}

# studio_probe <name> [sed expressions...]: writes $work/<name>.probe.js, the studio helpers
# followed by <name>.probe.js, with the input request path and the given substitutions.
input_request=$XDG_CACHE_HOME/com.tobal.pelmox/e2e-input
studio_probe() {
  local name=$1
  shift
  cat "$here/studio-helpers.js" "$here/$name.probe.js" |
    sed -e "s|INPUT_REQUEST|$input_request|" "$@" >"$work/$name.probe.js"
}

# drive_probe <name>: run_probe of $work/<name>.probe.js (see studio_probe) while serving the
# input that its page asks for on the studio's window (see studio-helpers.js).
drive_probe() {
  local name=$1 job request action window
  mkdir -p "$(dirname "$input_request")"
  run_probe "$name" 0 "$work/$name.probe.js" &
  job=$!
  while kill -0 "$job" 2>/dev/null; do
    if [ -f "$input_request" ]; then
      request=$(cat "$input_request")
      rm -f "$input_request"
      kill -0 "$job" 2>/dev/null || break
      action=${request%% *}
      window=$(wait_for_window)
      xdotool windowfocus --sync "$window"
      case $action in
        type) xdotool type --delay 15 -- "${request#* }" ;;
        key) xdotool key --clearmodifiers "${request#* }" ;;
        click)
          read -r x y <<<"${request#* }"
          xdotool mousemove --window "$window" "$x" "$y" click 1
          ;;
        save)
          dialog=$(wait_for_save_dialog)
          [ -n "$dialog" ] || fail "no save dialog for ${request#* }"
          answer_save_dialog "$dialog"
          ;;
        *) fail "unknown input request: $request" ;;
      esac
    fi
    sleep 0.05
  done
  wait "$job" || exit 1
}

case "$case_name" in
  OneWindowAtItsSize)
    "$host" >"$work/host.out" 2>"$work/host.err" &
    host_pid=$!
    window=$(wait_for_window)
    all=$(xdotool search --onlyvisible --class 'com.tobal.pelmox' 2>/dev/null | wc -l)
    [ "$all" -eq 1 ] || fail "the program shows $all windows"

    geometry=$(xwininfo -id "$window")
    grep -q 'Width: 1320$' <<<"$geometry" || fail "window width: $geometry"
    grep -q 'Height: 860$' <<<"$geometry" || fail "window height: $geometry"
    xprop -id "$window" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 360 by 600' ||
      fail "minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"

    # The page paints a moment after the window maps: wait for more than one colour.
    colours=1
    for _ in $(seq 1 300); do
      import -window "$window" "$work/shot.png"
      colours=$(convert "$work/shot.png" -format '%k' info:)
      [ "$colours" -gt 2 ] && break
      sleep 0.2
    done
    [ "$colours" -gt 2 ] || fail "the window shows a blank page ($colours colours)"
    kill -0 "$host_pid" || fail "the program ended while its window was open"
    # The program's web process runs the program's own extension, found beside the program.
    extension=$(dirname "$(readlink -f "$host")")/webkit-extension/pelmox-webkit-extension.so
    loaded=false
    for child in $(pgrep -P "$host_pid"); do
      grep -qF "$extension" "/proc/$child/maps" 2>/dev/null && loaded=true
    done
    $loaded || fail "no web process of the program loaded $extension"
    echo "one window, 1320 × 860, minimum 360 × 600, page shown in $colours colours, extension loaded"
    ;;

  PageFromTheEmbeddedFiles)
    run_probe page
    ;;

  BooleanExampleBuildsInTheWorker)
    use_keyring  # the studio starts without an error, so the error line is the build's alone
    studio_probe boolean-build
    run_probe boolean-build 0 "$work/boolean-build.probe.js"
    ;;

  PolicyBlocksInlineScripts)
    run_probe policy
    ;;

  NavigationStaysOnTheAppsPages)
    # The window stays open until the windows are counted.
    touch "$work/navigation.hold"
    run_probe navigation "$work/navigation.hold" &
    probe_job=$!
    until grep -q '^PROBE' "$work/navigation.out" 2>/dev/null; do
      kill -0 "$probe_job" 2>/dev/null || break
      sleep 0.2
    done
    windows=$(xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l)
    rm -f "$work/navigation.hold"
    wait "$probe_job" || exit 1
    [ "$windows" -eq 1 ] || fail "$windows windows are open after the page tried to open more"
    ;;

  BridgeCallsRealCommands)
    # The echo server for the byte round trip, on 127.0.0.1 only.
    node "$here/echo_server.mjs" >"$work/echo.out" 2>&1 &
    server_pid=$!
    port=$(announcement "$work/echo.out" ECHO)
    [ -n "$port" ] || { cat "$work/echo.out" >&2; fail "the echo server did not start"; }
    sed "s/ECHO_PORT/$port/" "$here/bridge.probe.js" >"$work/bridge.probe.js"

    use_keyring
    run_probe bridge 0 "$work/bridge.probe.js" &
    probe_job=$!
    # The page ends with a save: answer its dialog as a user would.
    dialog=
    for _ in $(seq 1 3000); do
      dialog=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -1 || true)
      [ -n "$dialog" ] && break
      kill -0 "$probe_job" 2>/dev/null || break
      sleep 0.1
    done
    [ -z "$dialog" ] || answer_save_dialog "$dialog"
    wait "$probe_job" || exit 1
    [ -n "$dialog" ] || fail "no save dialog"
    digest=$(node -e 'console.log(JSON.parse(process.argv[1]).details.sentDigest)' "$(sed -n 's/^PROBE //p' "$work/bridge.out")")
    saved=$HOME/bridge-e2e.bin
    [ "$(sha256sum <"$saved" | cut -d' ' -f1)" = "$digest" ] || fail "the saved file differs from the page's bytes"
    [ ! -e "$HOME/neighbour.bin" ] || fail "a file outside the scope was written"
    echo "saved $(stat -c %s "$saved") bytes intact"
    ;;

  UnbridgedCallsAreRefusedUnread)
    run_probe unbridged-calls
    ;;

  DeepArgumentsAreRefused)
    app_cache=$XDG_CACHE_HOME/com.tobal.pelmox
    mkdir -p "$app_cache"  # the file commands work only inside it
    sed "s|CACHE_FOLDER|$app_cache|" "$here/deep-arguments.probe.js" >"$work/deep-arguments.probe.js"
    run_probe deep-arguments 0 "$work/deep-arguments.probe.js"
    [ -d "$app_cache/at-limit" ] || fail "options at the limit were not read"
    for refused in deep-open.bin deep-folder past-limit deep-write.bin; do
      [ ! -e "$app_cache/$refused" ] || fail "a refused call made $refused"
    done
    ;;

  LibrarySurvivesARestart)
    run_probe library-write
    [ -d "$XDG_DATA_HOME/com.tobal.pelmox" ] || fail "no data folder named after the identifier"
    run_probe library-read
    ;;

  WebViewCachesStayOutOfThePagesReach)
    app_cache=$XDG_CACHE_HOME/com.tobal.pelmox
    web_view_cache=$XDG_CACHE_HOME/com.tobal.pelmox-webview
    # What the web view of an earlier build left in the app's cache folder.
    mkdir -p "$app_cache/WebKitCache/Version 17" "$app_cache/CacheStorage"
    printf old >"$app_cache/hsts-storage.sqlite"
    run_probe library-write 500
    sed "s|APP_CACHE|$app_cache|" "$here/overwrite-caches.probe.js" >"$work/overwrite-caches.probe.js"
    run_probe overwrite-caches 500 "$work/overwrite-caches.probe.js"
    [ -f "$web_view_cache/hsts-storage.sqlite" ] && [ -d "$web_view_cache/WebKitCache" ] ||
      fail "the web view's caches are not in their own folder: $(cd "$XDG_CACHE_HOME" && find . -maxdepth 2)"
    ! grep -q 'written by the page' "$web_view_cache/hsts-storage.sqlite" || fail "the page wrote the HSTS list"
    for name in WebKitCache CacheStorage; do
      [ ! -d "$app_cache/$name" ] || fail "the web view's $name is still in the app's cache folder"
    done
    run_probe library-read  # the project library, in the web view's storage, is where it was
    ;;

  WebRequestsStayWithinTheHostsLimits)
    # The page piles request bodies and unread downloads on the host; the host must refuse
    # past its limits and hold no more than them. Its memory is weighed here.
    downloads=200
    start_bulk_server "$downloads"
    sed -e "s/BULK_PORT/$bulk_port/" -e "s/DOWNLOADS/$downloads/" "$here/fetch-limits.probe.js" >"$work/fetch-limits.probe.js"
    touch "$work/fetch-limits.hold"
    run_probe fetch-limits "$work/fetch-limits.hold" "$work/fetch-limits.probe.js" &
    probe_job=$!
    host=$(probe_process "$probe_job") || exit 1
    resident() { awk '/^VmRSS/ { print int($2 / 1024) }' "/proc/$host/status"; }
    until grep -q '^READY' "$work/bulk.out"; do
      kill -0 "$probe_job" 2>/dev/null || { wait "$probe_job"; fail "the probe ended before its downloads were open"; }
      sleep 0.1
    done
    peak=$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$host/status")
    before=$(resident)
    echo go >&4
    until grep -q '^BLOCKED' "$work/bulk.out"; do
      kill -0 "$probe_job" 2>/dev/null || { wait "$probe_job"; fail "the probe ended before the downloads stalled"; }
      sleep 0.1
    done
    # Then until the host's memory stops moving.
    after=$(resident)
    for _ in $(seq 1 120); do
      sleep 1
      now=$(resident)
      [ $((now - after)) -lt 2 ] && break
      after=$now
    done
    rm -f "$work/fetch-limits.hold"
    wait "$probe_job" || exit 1
    echo "host: peak ${peak} MiB under the request bodies; ${before} MiB, then ${after} MiB with $downloads unread downloads"
    # The engine's 64 MiB for unread bodies, and curl's own buffers: at most 0.5 MiB a request.
    [ $((after - before)) -le $((64 + downloads / 2)) ] ||
      fail "the host grew by $((after - before)) MiB under $downloads unread downloads"
    # The bridge's 256 MiB for bodies in flight beside the host's own, never twelve bodies at once.
    [ "$peak" -le 2048 ] || fail "the host peaked at $peak MiB under the request bodies"
    ;;

  OversizedHeadersAreRefusedUnread)
    run_probe header-limits
    ;;

  LongAddressesAreRefusedUncopied)
    weighed=true
    probe_weighed || weighed=false
    # With the web process extension, as the program runs, no address past the limit reaches
    # the host: its peak memory, weighed once the page has answered, stays at the level of the
    # host under oversized headers, whatever the twenty calls and loads of 20 MiB at once.
    sed -e 's/WITH_EXTENSION/true/' -e 's/HUGE_MIB/20/' "$here/address-limits.probe.js" >"$work/address-limits.probe.js"
    weigh_probe address-limits "$work/address-limits.probe.js"
    echo "host: peak ${peak} MiB under the long addresses"
    ! $weighed || [ "$peak" -le 512 ] || fail "the host peaked at $peak MiB under the long addresses"
    # The page's own address, pushed to 20 MiB with no request, reaches the host whole: about
    # 420 MiB. The web view hands it to the host again with each request the page makes, inside
    # WebKit. Through the bridge, which sends no call while it is over the limit, twenty calls
    # leave the host at that level. Made by hand, each carries it in, and the host copies none of
    # it itself: it allocates no block near that size.
    sed -e 's/BY_HAND/false/' "$here/page-address.probe.js" >"$work/page-address.probe.js"
    weigh_probe page-address "$work/page-address.probe.js"
    echo "host: peak ${peak} MiB under a pushed page address of 20 MiB and twenty bridge calls"
    ! $weighed || [ "$peak" -le 512 ] || fail "the host peaked at $peak MiB under the pushed page address"
    sed -e 's/BY_HAND/true/' "$here/page-address.probe.js" >"$work/page-address-by-hand.probe.js"
    with_largest_block weigh_probe page-address-by-hand "$work/page-address-by-hand.probe.js"
    echo "host: peak ${peak} MiB under it and twenty requests made by hand; largest block ${largest:-unweighed} bytes"
    copied_none_of_20_mib "the pushed page address"
    # Without the extension (the probe alone in a folder) the host refuses each address itself;
    # 1 MiB is long enough for that.
    cp "$probe" "$work/probe-alone"
    probe=$work/probe-alone
    sed -e 's/WITH_EXTENSION/false/' -e 's/HUGE_MIB/1/' "$here/address-limits.probe.js" >"$work/address-limits-alone.probe.js"
    run_probe address-limits-alone 0 "$work/address-limits-alone.probe.js"
    ;;

  WebRequestsLeaveTheHostDescriptors)
    # The page holds downloads open and makes every other request it may, while the host starts
    # with a soft limit of 1,024 open files under a hard one of 2,048, as desktops commonly do
    # (with a higher hard one). The host must take the hard limit, keep few idle connections
    # once requests have ended, and still open its own files.
    downloads=100
    saved=$XDG_CACHE_HOME/com.tobal.pelmox/descriptors-e2e.txt
    mkdir -p "$(dirname "$saved")"
    start_bulk_server "$downloads"
    sed -e "s/BULK_PORT/$bulk_port/g" -e "s/DOWNLOADS/$downloads/g" -e "s|SAVED_FILE|$saved|" \
      "$here/descriptors.probe.js" >"$work/descriptors.probe.js"
    touch "$work/descriptors.hold"
    probe_launcher=(prlimit --nofile=1024:2048 --)
    run_probe descriptors "$work/descriptors.hold" "$work/descriptors.probe.js" &
    probe_job=$!
    host=
    for _ in $(seq 1 600); do
      host=$(pgrep -f -n "^$probe " 2>/dev/null || true)
      [ -n "$host" ] && break
      sleep 0.1
    done
    [ -n "$host" ] || fail "the probe did not start"
    descriptors() { find "/proc/$host/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
    peak=0
    count_peak() {
      local now
      now=$(descriptors)
      [ "$now" -gt "$peak" ] && peak=$now
      return 0
    }
    until grep -q '^READY' "$work/bulk.out"; do
      kill -0 "$probe_job" 2>/dev/null || { wait "$probe_job"; fail "the probe ended before its downloads were open"; }
      count_peak
      sleep 0.1
    done
    with_downloads=$(descriptors)
    echo go >&4
    until grep -q '^PROBE' "$work/descriptors.out" 2>/dev/null; do
      kill -0 "$probe_job" 2>/dev/null || { wait "$probe_job"; fail "the probe ended before its answer"; }
      count_peak
      sleep 0.05
    done
    at_end=$(descriptors)
    limits=$(awk '/^Max open files/ { print $4, $5 }' "/proc/$host/limits")
    rm -f "$work/descriptors.hold"
    echo "host descriptors: $with_downloads with $downloads downloads open, peak $peak, $at_end once the other requests ended; open files limit (soft, hard): $limits"
    wait "$probe_job" || exit 1
    [ "$limits" = "2048 2048" ] || fail "the host kept its open files limit at $limits"
    # The downloads' connections stay; of the others, curl keeps at most 8 idle ones.
    [ "$at_end" -le $((with_downloads + 8 + 8)) ] ||
      fail "the host holds $at_end descriptors once the requests ended, $with_downloads with the downloads alone"
    [ "$(cat "$saved")" = "written beside 256 web requests" ] || fail "the file written by the host holds: $(cat "$saved")"
    ;;

  ProviderRunReachesTheLoopbackServer)
    node "$here/provider_stub.mjs" "$work/requests.jsonl" >"$work/stub.out" 2>&1 &
    server_pid=$!
    read -r allowed_port outside_port < <(announcement "$work/stub.out" STUB)
    [ -n "${outside_port:-}" ] || { cat "$work/stub.out" >&2; fail "the model server did not start"; }
    prompt='a loopback lantern with a round glass globe'
    key=sk-local-e2e-$RANDOM$RANDOM
    use_keyring  # a desktop whose key store answers: the studio starts without an error
    studio_probe provider-run -e "s|ALLOWED_PORT|$allowed_port|" -e "s|OUTSIDE_PORT|$outside_port|" \
      -e "s|PROMPT_TEXT|$prompt|" -e "s|API_KEY|$key|"
    drive_probe provider-run
    # What reached the server: one chat-completions request on the allowed port, none outside.
    node -e '
      const [log, port, prompt, key] = process.argv.slice(1);
      const requests = require("fs").readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
      const [request] = requests;
      const body = JSON.parse(request?.body ?? "null");
      const checks = {
        oneRequest: requests.length === 1,
        allowedPort: request?.port === Number(port),
        // Sent by the HTTP client of the host, not by the web view.
        fromTheHost: /^Pelmox\/\d/.test(request?.headers["user-agent"] ?? "") && !("origin" in (request?.headers ?? {})),
        endpoint: request?.method === "POST" && request?.path === "/v1/chat/completions",
        jsonBody: request?.headers["content-type"] === "application/json",
        keyAsBearer: request?.headers.authorization === `Bearer ${key}`,
        model: body?.model === "qwen2.5-coder:14b",
        systemThenUser: body?.messages?.map((message) => message.role).join() === "system,user",
        promptSent: typeof body?.messages?.[1]?.content === "string" && body.messages[1].content.includes(prompt),
        noJsonObjectFormat: body !== null && !("response_format" in body),
      };
      const failed = Object.entries(checks).filter(([, passed]) => !passed).map(([name]) => name);
      console.log(JSON.stringify({ checks, requests: requests.map(({ port, method, path, headers }) => ({ port, method, path, headers })) }, null, 2));
      if (failed.length > 0) { console.error("failed request checks: " + failed.join(", ")); process.exit(1); }
    ' "$work/requests.jsonl" "$allowed_port" "$prompt" "$key" || fail "the requests that reached the model server"
    ;;

  TripoImageUploadReachesTheLoopbackServer)
    # This probe's front end sends Tripo's requests to 127.0.0.1 at the given port, and its
    # host admits that address besides the shipped list.
    port=${4:?no port given}
    node "$here/tripo_stub.mjs" "$work/requests.jsonl" "$port" >"$work/stub.out" 2>&1 &
    server_pid=$!
    [ -n "$(announcement "$work/stub.out" TRIPO)" ] || { cat "$work/stub.out" >&2; fail "the Tripo stand-in did not start"; }
    # Like every PNG, its bytes hold line breaks and bytes past ASCII from the signature on.
    image=$work/lantern.png
    convert -size 48x40 gradient:'#1d6fa5-#f2c14e' "$image"
    key=tsk-e2e-$RANDOM$RANDOM
    use_keyring
    studio_probe tripo-upload -e "s|API_KEY|$key|" -e "s|IMAGE_BASE64|$(base64 -w0 "$image")|"
    drive_probe tripo-upload
    # What reached the stand-in: the balance, the upload of the image as a browser sends a form,
    # the image task with the upload's token, the task's status; all with the key, from the host.
    node -e '
      const fs = require("fs");
      const [log, imageFile, key] = process.argv.slice(1);
      const image = fs.readFileSync(imageFile);
      const requests = fs.readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
      const sent = (method, path) => requests.find((request) => request.method === method && request.path === path);
      const bodyOf = (request) => Buffer.from(request?.body ?? "", "base64");
      const upload = sent("POST", "/v3/files");
      const task = sent("POST", "/v3/generation/image-to-model");
      (async () => {
        const body = bodyOf(upload);
        const contentType = upload?.headers["content-type"] ?? "";
        const boundary = /^multipart\/form-data; boundary=(\S+)$/.exec(contentType)?.[1];
        // Node reads the form as the fetch standard says a form is read.
        const form = await new Response(body, { headers: { "content-type": contentType } }).formData().catch(() => null);
        const parts = form ? [...form.entries()] : [];
        const [name, file] = parts[0] ?? [];
        const fileBytes = file instanceof Blob ? Buffer.from(await file.arrayBuffer()) : null;
        const taskBody = JSON.parse(bodyOf(task).toString("utf8") || "null");
        const framed = Buffer.concat([
          Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="reference.png"\r\nContent-Type: image/png\r\n\r\n`),
          image,
          Buffer.from(`\r\n--${boundary}--\r\n`),
        ]);
        const checks = {
          inOrder: requests.map((request) => `${request.method} ${request.path}`).join() ===
            ["GET /v3/account/balance", "POST /v3/files", "POST /v3/generation/image-to-model", `GET /v3/tasks/${task?.reply?.task_id}`].join(),
          // Sent by the HTTP client of the host, not by the web view.
          fromTheHost: requests.every((request) => /^Pelmox\/\d/.test(request.headers["user-agent"] ?? "") && !("origin" in request.headers)),
          keyAsBearer: requests.every((request) => request.headers.authorization === `Bearer ${key}`),
          multipartWithItsBoundary: boundary !== undefined,
          onePart: parts.length === 1,
          fieldNamedFile: name === "file",
          fileName: file?.name === "reference.png",
          fileType: file?.type === "image/png",
          exactImageBytes: fileBytes !== null && fileBytes.equals(image),
          framedAsABrowserFramesIt: body.equals(framed),
          taskFromTheUploadsToken: taskBody?.input === upload?.reply?.file_token && taskBody?.model === "v3.1-20260211",
        };
        const failed = Object.entries(checks).filter(([, passed]) => !passed).map(([name]) => name);
        console.log(JSON.stringify({ checks, upload: { contentType, bytes: body.length, partBytes: fileBytes?.length ?? null, imageBytes: image.length },
          requests: requests.map(({ method, path, headers }) => ({ method, path, headers })) }, null, 2));
        if (failed.length > 0) { console.error("failed request checks: " + failed.join(", ")); process.exitCode = 1; }
      })();
    ' "$work/requests.jsonl" "$image" "$key" || fail "the requests that reached the Tripo stand-in"
    ;;

  SavedKeySurvivesARestartUntilForgotten)
    use_keyring
    key=sk-ant-e2e-$RANDOM$RANDOM
    target=pelmox.anthropic.com.tobal.pelmox.sealed_coffret
    # stored_key: the item's value as the keyring holds it (the key store writes UTF-16LE);
    # nothing when there is no item. secret-tool reports its own failures on "secret-tool: " lines.
    stored_key() {
      local value
      value=$(keyring_run secret-tool lookup target "$target" 2>"$work/lookup.err" | iconv -f UTF-16LE -t UTF-8) || true
      ! grep -q '^secret-tool: ' "$work/lookup.err" || fail "keyring lookup: $(cat "$work/lookup.err")"
      echo "$value"
    }
    for step in keys-save keys-forget keys-gone; do
      studio_probe "$step" -e "s|API_KEY|$key|"
    done
    drive_probe keys-save
    stored=$(stored_key) || exit 1
    [ "$stored" = "$key" ] || fail "the keyring does not hold the saved key"
    drive_probe keys-forget
    stored=$(stored_key) || exit 1
    [ -z "$stored" ] || fail "the keyring still holds the key after Forget key"
    drive_probe keys-gone
    ;;

  PrintPreviewDraws)
    studio_probe print-preview
    mkdir -p "$(dirname "$input_request")"
    run_probe print-preview 0 "$work/print-preview.probe.js" &
    probe_job=$!
    until grep -q '^region ' "$input_request" 2>/dev/null; do
      kill -0 "$probe_job" 2>/dev/null || { wait "$probe_job"; fail "the page ended before showing the preview"; }
      sleep 0.2
    done
    region=$(sed -n 's/^region //p' "$input_request")
    rm -f "$input_request"
    window=$(wait_for_window)
    # The window shows what the page drew a moment later, longer on a busy machine: watch the
    # preview's part of the screen until the model shows in it (bright pixels, where the
    # preview's own background and bed grid are dark).
    shown=0
    for _ in $(seq 1 300); do
      import -window "$window" -crop "$region" +repage "$work/preview.png"
      shown=$(convert "$work/preview.png" -colorspace gray -threshold 50% -format '%[fx:mean>0.005]' info:)
      [ "$shown" = 1 ] && break
      sleep 0.2
    done
    xdotool windowfocus --sync "$window" key --clearmodifiers Escape
    wait "$probe_job" || exit 1
    [ "$shown" = 1 ] || fail "the print preview ($region) stays dark"
    ;;

  TurntableVideoMatchesTheStill)
    export HOME=$work/home  # where the save dialog offers to save
    mkdir -p "$HOME" "$(dirname "$input_request")"
    probe_seconds=1200
    background='#18232f'
    # Landscape, 1024 × 576, and portrait, 820 × 1024, whose width is no whole number of the
    # encoder's 16-pixel blocks.
    shapes=(landscape portrait)
    studio_probe turntable-video -e "s|BACKGROUND|$background|" -e "s|SHAPES|[$(printf "'%s'," "${shapes[@]}")]|"
    run_probe turntable-video 0 "$work/turntable-video.probe.js" &
    probe_job=$!
    # The page saves a still, then a video, for each shape: each time it asks, answer the save
    # dialog once it shows. Drawing and encoding 96 frames in software takes minutes on a busy
    # machine.
    saves=0
    while kill -0 "$probe_job" 2>/dev/null; do
      if [ -f "$input_request" ]; then
        dialog=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -1 || true)
        if [ -n "$dialog" ]; then
          rm -f "$input_request"
          answer_save_dialog "$dialog"
          saves=$((saves + 1))
        fi
      fi
      sleep 0.1
    done
    wait "$probe_job" || exit 1
    [ "$saves" -eq $((2 * ${#shapes[@]})) ] || fail "$saves save dialogs for ${#shapes[@]} shapes"
    for shape in "${shapes[@]}"; do
      still=$HOME/robot-$shape.png
      saved=$HOME/robot-$shape-turntable.webm
      [ "$(head -c 4 "$saved" | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "no WebM video saved at $saved"
      # FFmpeg decodes the first and the last frame, both close to the still's view.
      node "$here/../../../tools/check_video_frames.mjs" "$still" "$saved" "$background" 0,95 ||
        fail "the $shape video's frames against the still"
      echo "saved a $shape WebM video of $(stat -c %s "$saved") bytes whose frames match the still"
    done
    ;;

  ViewerLinksNeedAHostedViewerPage)
    # The shipped front end, built without a viewer address.
    export HOME=$work/home  # where the save dialog offers to save
    mkdir -p "$HOME"
    studio_probe viewer-links -e "s|HOSTED_ADDRESS||"
    drive_probe viewer-links
    saved=$HOME/pegged-block.pelmoxview
    [ "$(head -c 8 "$saved" 2>/dev/null)" = "PXVIEW1" ] || fail "no viewer file saved at $saved"
    echo "saved a viewer file of $(stat -c %s "$saved") bytes"
    ;;

  ViewerLinksOpenInTheDesktopsBrowser)
    viewer_address=${4:?no viewer address given}
    use_stub_browser
    studio_probe viewer-links -e "s|HOSTED_ADDRESS|$viewer_address|"
    # The new window of 20 MiB stays cheap for the host: it copies none of it itself.
    with_largest_block drive_probe viewer-links
    echo "host: largest block ${largest:-unweighed} bytes under the clicked links"
    copied_none_of_20_mib "a new window of 20 MiB"
    # Everything the host handed on has been launched by the time its window closed.
    stub_browsers_done
    node -e '
      const fs = require("fs");
      const [output, record] = process.argv.slice(1);
      const result = JSON.parse(fs.readFileSync(output, "utf8").match(/^PROBE (.*)$/m)[1]);
      const opened = fs.existsSync(record) ? fs.readFileSync(record, "utf8").split("\n").filter(Boolean) : [];
      const expected = result.details.expectedOpened;
      console.log(JSON.stringify({ opened: opened.map((address) => `${address.slice(0, 120)} (${address.length} bytes)`) }, null, 2));
      // Each launch of the stub browser runs on its own: they may record in any order.
      if (JSON.stringify([...opened].sort()) !== JSON.stringify([...expected].sort())) {
        console.error("the browser got " + opened.length + " addresses, not exactly the " + expected.length + " clicked links");
        process.exit(1);
      }
    ' "$work/viewer-links.out" "$browser_record" || fail "what the desktop's browser was given"
    ;;

  FailsWithoutADisplay)
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$host" >"$work/host.out" 2>"$work/host.err" || status=$?
    cat "$work/host.err"
    [ "$status" -eq 101 ] || fail "exit code $status, expected 101"
    grep -q '^Unable to start Pelmox: ' "$work/host.err" || fail "no start-up failure text"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"

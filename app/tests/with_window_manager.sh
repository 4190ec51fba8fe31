#!/usr/bin/env bash
# Runs a test program on a virtual display with a window manager that frames its windows
# (Xvfb and openbox, on a display number picked at random), so that tests of the window's outer
# size see a real frame. Usage: with_window_manager.sh PROGRAM [ARGUMENTS...]
# Exits 77 (skipped) when Xvfb, openbox or xprop is missing.
set -u
for tool in Xvfb openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
pids=()
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wm.XXXXXX")
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$work"/xvfb.out; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    exit 1
}
# Waits up to 20 s for a command to succeed.
wait_for() {
    for _ in $(seq 400); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    return 1
}

# shellcheck source=../../scripts/virtual_display.sh
source "$(dirname "$0")/../../scripts/virtual_display.sh"
start_virtual_display "$work" 1280x1024x24 || fail "no virtual display could be started"
pids+=("$VIRTUAL_DISPLAY_PID")

# The display answers a client before the manager is started; on a loaded machine a manager
# started at once has been seen failing to open it.
wait_for xprop -root || fail "the virtual display does not answer"
# The manager has taken the screen once it has set its supporting window. A manager that ends
# before it has (it could not open the display) is started again, up to three times.
managed() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
for attempt in 1 2 3; do
    HOME="$work" XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
    manager=$!
    pids+=("$manager")
    for _ in $(seq 400); do
        managed && break 2
        kill -0 "$manager" 2>/dev/null || break
        sleep 0.05
    done
    [ "$attempt" -lt 3 ] && cp "$work/openbox.log" "$work/openbox-$attempt.log"
done
managed || fail "openbox did not take the display"

QT_QPA_PLATFORM=xcb KORVANE_TEST_WM=1 "$@"

#!/usr/bin/env bash
# The camera going away and coming back, as real processes on a private session bus: the
# simulator drops the station's connection (SIGUSR1) and is later killed and started again. Each
# time the station stops taking commands that need the camera (the host is refused), opens the
# camera again when it is back with the same requests as at start-up, and streams again; the
# close still saves the settings and tells the host. Run under dbus-run-session.
#   camera_return_e2e.sh KORVANE-CAMSIM KORVANE KORVANE-HOST
set -u
camsim=$1
station=$2
host=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-camera-return.XXXXXX")
export KORVANE_DEVICE_DIR="$work/devices"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=offscreen
log="$work/camsim.log"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out; do echo "--- $f" >&2; tail -20 "$f" >&2; done
    echo "camera return: 0 passed, 1 failed"
    exit 1
}
start_camsim() {
    "$camsim" --device-dir "$KORVANE_DEVICE_DIR" --log "$log" >"$work/camsim.out" 2>&1 &
    camsim_pid=$!
    pids+=("$camsim_pid")
    for _ in $(seq 100); do grep -q serving "$work/camsim.out" && return 0; sleep 0.05; done
    fail "korvane-camsim did not start"
}
# Waits up to `seconds` for the log to have `count` lines matching `pattern`.
wait_count() {
    local pattern=$1 count=$2 seconds=$3
    for _ in $(seq $((seconds * 20))); do
        [ "$(grep -c -- "$pattern" "$log" 2>/dev/null)" -ge "$count" ] && return 0
        sleep 0.05
    done
    return 1
}
# The station's requests from its open to its first frame, without times: ops, registers, values
# and command codes, one per line.
start_up_requests() {
    awk -v nth="$1" '/"op":"open"/ { n++ } n == nth && /"op":"frame"/ { exit }
        n == nth { line = $0; sub(/"t_ms":[0-9.]+,/, "", line); print line }' "$log"
}
# Whether a host command that needs the camera is refused (exit status 1 with the reason).
refused() {
    "$host" --command 1207 >"$work/refused.out" 2>&1 && return 1
    grep -q "not connected" "$work/refused.out"
}

start_camsim
"$station" >"$work/station.out" 2>&1 &
station_pid=$!
pids+=("$station_pid")
wait_count '"op":"frame"' 10 20 || fail "the station does not stream"
"$host" --register --listen --timeout 120 >"$work/host.out" 2>&1 &
pids+=($!)
sleep 0.5
"$host" --command 1207 >"$work/command.out" 2>&1 || fail "a command with the camera there failed"

# A drop: the connection breaks, the daemon stays. Back within 5 s with the start-up requests.
kill -USR1 "$camsim_pid"
wait_count '"op":"open"' 2 5 || fail "the station did not open the camera again after a drop"
opened=$(grep -n '"op":"open"' "$log" | tail -1 | cut -d: -f1)
for _ in $(seq 100); do
    [ "$(tail -n +"$opened" "$log" | grep -c '"op":"frame".*"ok":true')" -ge 10 ] && break
    sleep 0.05
done
[ "$(tail -n +"$opened" "$log" | grep -c '"op":"frame".*"ok":true')" -ge 10 ] ||
    fail "no live video after the camera came back"
[ "$(start_up_requests 1 | wc -l)" -gt 20 ] || fail "no start-up requests found in the log"
diff <(start_up_requests 1) <(start_up_requests 2) >"$work/startup-diff.out" ||
    fail "the reopening's requests differ from start-up's: $(head -20 "$work/startup-diff.out")"

# The daemon killed: within 2 s the station refuses what needs the camera.
kill -9 "$camsim_pid"
wait "$camsim_pid" 2>/dev/null
away=0
for _ in $(seq 40); do
    refused && { away=1; break; }
    sleep 0.05
done
[ "$away" -eq 1 ] || fail "the station still took camera commands 2 s after the camera went: $(cat "$work/refused.out")"
kill -0 "$station_pid" 2>/dev/null || fail "the station ended when the camera went"
sleep 3
refused || fail "a camera command was taken while the camera was away"

# The daemon started again: live video within 5 s, commands taken again.
mv "$log" "$work/first.log"
start_camsim
wait_count '"op":"frame".*"ok":true' 10 5 || fail "no live video 5 s after the camera was back"
"$host" --command 1207 >"$work/command2.out" 2>&1 || fail "a command after the return failed: $(cat "$work/command2.out")"

# The close: settings saved, the host told.
"$host" --close >"$work/close.out" 2>&1 || fail "close"
for _ in $(seq 200); do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$station_pid" 2>/dev/null && fail "the station did not end"
grep -q '"Zoom Position"' "$XDG_CONFIG_HOME/Korvane/Korvane.reg" || fail "close did not save the settings"
for _ in $(seq 40); do grep -q "notify 1325" "$work/host.out" && break; sleep 0.05; done
grep -q "notify 1325" "$work/host.out" || fail "the host was not told of the close"
echo "camera return: 1 passed, 0 failed"

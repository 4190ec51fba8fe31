#!/usr/bin/env bash
# The camera going away and coming back, as real processes on a private session bus and a
# virtual X display: the simulator drops the station's connection (SIGUSR1) and is later killed
# and started again. Each time the station stops taking commands that need the camera (the host
# is refused), replaces the picture with its notice on a dark ground, opens the camera again when
# it is back with the same requests as at start-up, and shows live video again; the close still
# saves the settings and tells the host. Run under dbus-run-session. Exits 77 (skipped) when the
# X tools are not installed.
#   camera_return_e2e.sh KORVANE-CAMSIM KORVANE KORVANE-HOST
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
need_tools Xvfb xdotool import convert compare
e2e_begin camera-return "$@"
E2E_TALLY="camera return"
e2e_private_home
e2e_display 1280x1024x24 || fail "no virtual display could be started"
export QT_QPA_PLATFORM=xcb

# The station's requests from its open to its first frame, without times: ops, registers, values
# and command codes, one per line.
start_up_requests() {
    awk -v nth="$1" '/"op":"open"/ { n++ } n == nth && /"op":"frame"/ { exit }
        n == nth { line = $0; sub(/"t_ms":[0-9.]+,/, "", line); print line }' "$log"
}
# Whether a host command that needs the camera is refused (it fails with the reason).
refused() {
    local before
    before=$(grep -c "not connected" "$work/host.out")
    host_request "command 1207" && return 1
    [ "$(grep -c "not connected" "$work/host.out")" -gt "$before" ]
}
# The preview area (the 624 x 468 crop at the client's corner) as it is on the screen now, and
# how many of its pixels are not the notice's dark ground: the notice's text only while the
# camera is away, nearly all of them while the live picture shows.
not_dark() {
    import -silent -window root -crop "624x468+$X+$Y" "png:$work/$1.png"
    compare -metric AE -fuzz 4% "$work/$1.png" "$work/dark.png" null: 2>&1 | sed 's/ .*//'
}
convert -size 624x468 xc:'#202020' "png:$work/dark.png"
live_floor=$((624 * 468 / 2))
notice_ceiling=$((624 * 468 / 10))
# Waits up to `seconds` for the preview to show the notice (`away`) or a live picture (`live`).
wait_screen() {
    local want=$1 seconds=$2 shot=$3 n
    for _ in $(seq $((seconds * 5))); do
        n=$(not_dark "$shot")
        case "$want" in
            away) [ "$n" -le "$notice_ceiling" ] && return 0 ;;
            live) [ "$n" -ge "$live_floor" ] && return 0 ;;
        esac
        sleep 0.2
    done
    echo "$n pixels not the notice's ground" >"$work/screen.out"
    return 1
}

start_camsim
start_station station
wait_picture 10
station_window
wid=$window
eval "$(xdotool getwindowgeometry --shell "$wid")" # X, Y: the client area's corner (no window manager)
wait_screen live 5 before || fail "no live picture at the start"
start_host --timeout 120
sleep 0.5
host_request "command 1207" || fail "a command with the camera there failed"

# A drop: the connection breaks, the daemon stays. Back within 5 s with the start-up requests.
kill -USR1 "$camsim_pid"
log_has '"op":"open"' 2 5 || fail "the station did not open the camera again after a drop"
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

# The daemon killed: within 2 s the notice replaces the picture and the station refuses what
# needs the camera.
kill -9 "$camsim_pid"
wait "$camsim_pid" 2>/dev/null
wait_screen away 2 away || fail "the picture was not replaced by the notice within 2 s"
away=0
for _ in $(seq 40); do
    refused && { away=1; break; }
    sleep 0.05
done
[ "$away" -eq 1 ] || fail "the station still took camera commands 2 s after the camera went"
kill -0 "$station_pid" 2>/dev/null || fail "the station ended when the camera went"
sleep 3
refused || fail "a camera command was taken while the camera was away"
wait_screen away 1 still-away || fail "the notice did not stay while the camera was away"

# The daemon started again: live video within 5 s, on the screen too; commands taken again.
mv "$log" "$work/first.log"
start_camsim
log_has '"op":"frame".*"ok":true' 10 5 || fail "no live video 5 s after the camera was back"
wait_screen live 5 back || fail "the screen did not show live video 5 s after the camera was back"
host_request "command 1207" || fail "a command after the return failed"

# The close: settings saved, the host told.
"$host" --close >"$work/close.out" 2>&1 || fail "close"
wait_end "$station_pid" 10 || fail "the station ended with $?"
grep -q '"Zoom Position"' "$XDG_CONFIG_HOME/Korvane/Korvane.reg" || fail "close did not save the settings"
for _ in $(seq 40); do grep -q "notify 1325" "$work/host.out" && break; sleep 0.05; done
grep -q "notify 1325" "$work/host.out" || fail "the host was not told of the close"
echo "camera return: 1 passed, 0 failed"

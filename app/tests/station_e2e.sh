#!/usr/bin/env bash
# The station as real processes on a private session bus: korvane on the simulated camera
# (korvane-camsim), driven by korvane-host. A second copy takes the first one over; hide, show, a
# command without a control and close reach the camera as the simulator's request log shows.
# Run under dbus-run-session.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin station-e2e "$@"
export QT_QPA_PLATFORM=offscreen
start_camsim

# The first copy starts and streams; a host registers with it.
start_station first
first=$station_pid
wait_picture 3
"$host" --register --listen --timeout 60 >"$work/host.out" 2>&1 &
listener=$!
pids+=("$listener")
sleep 0.5

# A second copy closes the first (which tells its host) and takes the camera over.
start_station second
second=$station_pid
wait_end "$first" || fail "the first copy ended with $?"
wait_end "$listener" || fail "the host ended with $?"
grep -q "notify 1325" "$work/host.out" || fail "the host was not told that the first copy closed"
wait_log '"op":"open"' 2
wait_log '"op":"close"' 1
frames=$(log_count '"op":"frame"')
wait_picture $((frames + 3))
kill -0 "$second" 2>/dev/null || fail "the second copy is not running"

# The first start wrote every setting.
[ "$(grep -c '^"' "$XDG_CONFIG_HOME/Korvane/Korvane.reg")" -ge 67 ] || fail "first start did not write every setting"

# Hide: streaming stops and the settings are saved; show: streaming again, no new open.
rm -f "$XDG_CONFIG_HOME/Korvane/Korvane.reg"
"$host" --hide >"$work/hide.out" 2>&1 || fail "hide"
grep '"reg":6,' "$log" | tail -1 | grep -q '"value":0' || fail "hide did not stop streaming"
grep -q '"Zoom Position"' "$XDG_CONFIG_HOME/Korvane/Korvane.reg" || fail "hide did not save"
"$host" --show >"$work/show.out" 2>&1 || fail "show"
grep '"reg":6,' "$log" | tail -1 | grep -q '"value":1' || fail "show did not start streaming"
[ "$(grep -c '"op":"open"' "$log")" -eq 2 ] || fail "show opened the camera again"

# A command id without a control: 1018 sends camera-module command 140.
"$host" --command 1018 >"$work/command.out" 2>&1 || fail "command 1018"
grep '"op":"command"' "$log" | tail -1 | grep -q '"code":140' || fail "1018 did not send 140"

# Close: zoom read back, camera closed, settings saved, process ended.
"$host" --close >"$work/close.out" 2>&1 || fail "close"
wait_end "$second" || fail "the second copy ended with $?"
grep '"op":"command"' "$log" | tail -1 | grep -q '"code":155' || fail "no zoom read-back at close"
tail -1 "$log" | grep -q '"op":"close"' || fail "the camera was not closed last"
grep -q '"Zoom Position"' "$XDG_CONFIG_HOME/Korvane/Korvane.reg" || fail "close did not save"
echo "station end to end: 1 passed, 0 failed"

#!/usr/bin/env bash
# The station keeps its stills and its settings when the world around it misbehaves; real
# processes on a virtual X display and a private session bus:
#   1. a host's capture (1023) that arrives while the "Enter file Name" dialog of an operator's
#      capture is up waits: the first still is saved whole under its typed name and its 1324
#      reaches the host, then the second capture runs, with its own sequence in the request log
#      and its own 1324;
#   2. while that host is registered another program's command is refused (AccessDenied) and
#      does not run; once the host has gone, the same command runs;
#   3. SIGTERM closes the station as its close box does: a setting changed since the start is in
#      the settings file, the registered host is told 1325, the exit status is 0.
# Run under dbus-run-session. Skips (exit 77) when no X server can be started.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin host-guard-e2e "$@"
e2e_private_home
mkdir -p "$work/out"

need_display 1280x1024x24
export QT_QPA_PLATFORM=xcb
start_camsim

# Captures in the request log: each one stops streaming twice in a row (before and after the
# still's processing), which live video never does.
captures() {
    grep -o '"op":"write","reg":6,"value":[01]' "$log" |
        awk '/value":0/ { if (off) n++; off = 1; next } { off = 0 } END { print n + 0 }'
}
notified() { grep -c '^notify 1324$' "$work/host.out"; }

reg="$XDG_CONFIG_HOME/Korvane/Korvane.reg"
write_settings <<EOF
"Capture Type"=dword:00000001
"Save File Type"=dword:00000001
"PreviewCapture"=dword:00000000
"FlashCapture"=dword:00000000
"Path"="$work/out/"
EOF

start_station station
wait_picture 3
station_window

# 1. The operator captures; the station asks for the file's name.
xdotool mousemove --window "$window" 312 481 click 1
wait_for 'xdotool search --name "^Enter file Name$" >/dev/null 2>&1' "the name dialog did not open"
dialog=$(xdotool search --name '^Enter file Name$' | head -1)
[ "$(captures)" -eq 1 ] || fail "$(captures) captures in the log before the host's request"

# A host registers and asks for a capture while the dialog is up: answered, but it waits.
start_host --timeout 120
sleep 0.5
host_request "command 1023" || fail "the host's capture was refused"
sleep 1.5
[ "$(captures)" -eq 1 ] || fail "the host's capture ran while the name dialog was up"
[ "$(notified)" -eq 0 ] || fail "a 1324 arrived before the first still was saved"

# The operator names the still: it is saved whole, its 1324 arrives, then the second capture.
xdotool windowfocus --sync "$dialog" type --delay 20 "Smith"
xdotool key --window "$dialog" Return
wait_for '[ -s "$work/out/Smith.JPG" ]' "the first still was not saved under its typed name"
wait_for '[ "$(notified)" -ge 1 ]' "the first still's 1324 did not arrive"
wait_for '[ "$(captures)" -eq 2 ]' "the host's capture did not run after the first save"
# Under a host the station hands stills to the host (the clipboard): the second one's 1324.
wait_for '[ "$(notified)" -eq 2 ]' "the second still's 1324 did not arrive"
size=$(stat -c %s "$work/out/Smith.JPG")
[ "$size" -gt 10000 ] || fail "the first still has only $size bytes"
tail -c 2 "$work/out/Smith.JPG" | od -An -tx1 | grep -q 'ff d9' || fail "the first still is cut short"
[ ! -e "$XDG_DATA_HOME/Korvane/recovered" ] || fail "a still went to the recovery folder"

# 2. Another program is refused while the host is there, and nothing runs.
commands_before=$(log_count '"op":"command","code":140,')
"$host" --command 1018 >"$work/stranger.out" 2>&1 && fail "a stranger's command was taken"
grep -q "AccessDenied" "$work/stranger.out" || fail "the stranger was not told AccessDenied"
sleep 0.5
[ "$(log_count '"op":"command","code":140,')" -eq "$commands_before" ] ||
    fail "the stranger's command ran"
# A setting changed by the host, for the signal below: "Preview Capture" Yes.
host_request "command 1031" || fail "the host's 1031 was refused"

# 3. SIGTERM: the close sequence, the host told, the settings saved, exit status 0.
grep -q '^"PreviewCapture"=dword:00000000' "$reg" || fail "the settings file changed early"
kill -TERM "$station_pid"
wait_end "$station_pid" 20
status=$?
[ "$status" -eq 0 ] || fail "the station ended with $status after SIGTERM"
wait_for 'grep -q "^notify 1325$" "$work/host.out"' "the host was not told 1325"
grep -q '^"PreviewCapture"=dword:00000001' "$reg" || fail "the changed setting was not saved"
tail -1 "$log" | grep -q '"op":"close"' || fail "the camera was not closed last"
wait_end "$host_pid" 10 || true

# 2 again, without a host: a second station, and any program's command runs.
start_station station2
station2=$station_pid
wait_log '"op":"open"' 2
frames=$(log_count '"op":"frame"')
wait_picture $((frames + 3))
commands_before=$(log_count '"op":"command","code":140,')
"$host" --command 1018 >"$work/anyone.out" 2>&1 || fail "without a host a command was refused"
[ "$(log_count '"op":"command","code":140,')" -gt "$commands_before" ] ||
    fail "without a host the command did not run"
"$host" --close >"$work/close.out" 2>&1 || fail "close"
wait_end "$station2" 20 || fail "the second station ended with $?"
echo "host guard end to end: 3 passed, 0 failed"

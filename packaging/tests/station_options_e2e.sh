#!/usr/bin/env bash
# The station's command line as real processes on a private session bus: --device-dir overrides
# KORVANE_DEVICE_DIR (the environment names an empty folder, the option the simulator's), and
# --settings overrides $XDG_CONFIG_HOME/Korvane/Korvane.reg (the zoom position stored in the
# option's file is where the camera goes at start-up, and close saves to that file only).
# Run under dbus-run-session.
#   station_options_e2e.sh KORVANE-CAMSIM KORVANE KORVANE-HOST
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin options-e2e "$@"
E2E_TALLY="station options"
# The environment names an empty folder; the simulator serves in another one.
export KORVANE_DEVICE_DIR="$work/nothing-here"
export QT_QPA_PLATFORM=offscreen

# Wrong command lines end at once with status 1 and a message.
"$station" --settings "" >"$work/empty.out" 2>&1
[ $? -eq 1 ] || fail "--settings '' exited with $?"
grep -q "needs a value" "$work/empty.out" || fail "--settings '' gave no message"
"$station" --no-such-option >"$work/unknown.out" 2>&1
[ $? -eq 1 ] || fail "an unknown option exited with $?"
"$station" --simulated-camera --device-dir "$work" >"$work/both.out" 2>&1
[ $? -eq 1 ] || fail "--simulated-camera with --device-dir exited with $?"
grep -q "leave out --device-dir" "$work/both.out" || fail "--simulated-camera with --device-dir gave no message"

KORVANE_DEVICE_DIR="$work/devices" start_camsim

settings="$work/custom/station.reg"
write_settings "$settings" <<<'"Zoom Position"=dword:00001388'

start_station station --device-dir "$work/devices" --settings "$settings"
wait_picture
grep '"op":"command"' "$log" | grep '"code":157' | head -1 | grep -q '"a":5000' ||
    fail "start-up did not go to the zoom position 5000 of the --settings file"

"$host" --close >"$work/close.out" 2>&1 || fail "close"
wait_end "$station_pid" || fail "the station ended with $?"
[ "$(grep -c '^"' "$settings")" -ge 67 ] || fail "close did not save every setting to the --settings file"
[ -e "$XDG_CONFIG_HOME/Korvane/Korvane.reg" ] && fail "close wrote the default settings file too"
echo "station options: 1 passed, 0 failed"

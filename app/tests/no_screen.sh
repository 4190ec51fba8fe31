#!/usr/bin/env bash
# The station on a display platform without any screen: it says so and ends with a non-zero exit
# code of its own, without a crash and before it touches a running copy or the camera.
# Usage: no_screen.sh KORVANE
set -u
station=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-noscreen.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo '{"screens": []}' >"$work/screens.json"
mkdir "$work/devices"
KORVANE_DEVICE_DIR="$work/devices" XDG_CONFIG_HOME="$work/config" \
    QT_QPA_PLATFORM="offscreen:configfile=$work/screens.json" \
    timeout 60 "$station" >"$work/out" 2>&1
status=$?
cat "$work/out"
[ "$status" -ne 0 ] || { echo "FAIL: exit code 0"; exit 1; }
[ "$status" -lt 124 ] || { echo "FAIL: ended by signal or timeout ($status)"; exit 1; }
grep -q "no screen" "$work/out" || { echo "FAIL: no word about the screen"; exit 1; }
[ ! -e "$work/config/Korvane/Korvane.reg" ] || { echo "FAIL: settings were written"; exit 1; }
echo "no screen: exit $status"

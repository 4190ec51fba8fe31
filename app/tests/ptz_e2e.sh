#!/usr/bin/env bash
# Steering the simulated head with real X input: korvane on korvane-camsim under a private X
# server (Xvfb), driven by xdotool's key and mouse events. Holding Right on the default head
# sends four single steps and then one continuous pan, and its release stops it; keypad + zooms
# until released; a press on ZOOMIN zooms until the mouse next moves; the picture moves.
# Run under dbus-run-session. Exits 77 (skipped) when the X tools are not installed.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
need_tools Xvfb xdotool import compare
e2e_begin ptz-e2e "$@"
e2e_private_home
# A display of our own, on a number the server finds free.
e2e_display 1280x1024x24 || fail "no virtual display could be started"
start_camsim

QT_QPA_PLATFORM=xcb start_station station
wait_picture 10
kill -0 "$station_pid" 2>/dev/null || fail "the station is not running"
station_window
wid=$window
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X, Y: the client area's corner (no window manager)
xdotool windowfocus --sync "$wid"
# The pointer rests on the preview, away from the buttons.
xdotool mousemove --sync $((X + 300)) $((Y + 200))
sleep 0.5

# The commands the module received since log line $1, as a list of codes.
commands_since() {
    tail -n +$(($1 + 1)) "$log" | grep '"op":"command"' | sed 's/.*"code":\([0-9]*\).*/\1/' | tr '\n' ' ' | sed 's/ $//'
}
lines() { wc -l <"$log"; }
# The preview (the crop rectangle at the client's corner) as a picture.
shot() { import -silent -window root -crop "624x468+$X+$Y" "png:$work/$1.png"; }
# Pixels that differ by more than 10 % between two shots.
changed() { compare -metric AE -fuzz 10% "$work/$1.png" "$work/$2.png" null: 2>&1 | sed 's/ .*//'; }

# The picture stands still while nothing moves the head.
shot still1
sleep 0.5
shot still2
quiet=$(changed still1 still2)

# Keypad +: zooms until released.
mark=$(lines)
xdotool keydown KP_Add
sleep 0.8
xdotool keyup KP_Add
sleep 0.4
got=$(commands_since "$mark")
[ "$got" = "1 3" ] || fail "held keypad + sent '$got'"
shot zoomed
moved=$(changed still2 zoomed)
[ "$moved" -gt 10000 ] && [ "$moved" -gt $((10 * quiet)) ] || fail "the picture did not zoom ($moved pixels changed)"

# A press on ZOOMIN (Standard layout: 22 pixels right of the 624-pixel crop, 171 down, 25 x 25)
# starts the zoom; it runs on after the release until the mouse next moves.
zx=$((X + 624 + 22 + 12))
zy=$((Y + 171 + 12))
xdotool mousemove --sync "$zx" "$zy"
sleep 0.3
mark=$(lines)
xdotool mousedown 1
sleep 0.3
xdotool mouseup 1
sleep 0.5
got=$(commands_since "$mark")
[ "$got" = "1" ] || fail "a press on ZOOMIN sent '$got'"
xdotool mousemove --sync $((zx + 2)) $((zy + 1))
sleep 0.4
got=$(commands_since "$mark")
[ "$got" = "1 3" ] || fail "a press on ZOOMIN and a move sent '$got'"
shot zoomed2
moved=$(changed zoomed zoomed2)
[ "$moved" -gt 10000 ] && [ "$moved" -gt $((10 * quiet)) ] || fail "the picture did not zoom from the button ($moved pixels changed)"

# Holding Right: four single steps, then one continuous pan; the release stops it.
mark=$(lines)
xdotool keydown Right
sleep 1.6
xdotool keyup Right
sleep 0.5
got=$(commands_since "$mark")
[ "$got" = "163 163 163 163 64 65" ] || fail "held Right sent '$got'"
shot panned
moved=$(changed zoomed2 panned)
[ "$moved" -gt 10000 ] && [ "$moved" -gt $((10 * quiet)) ] || fail "the picture did not pan ($moved pixels changed, $quiet at rest)"

kill -0 "$station_pid" 2>/dev/null || fail "the station ended"
echo "steering end to end: 1 passed, 0 failed"

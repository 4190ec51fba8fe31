#!/usr/bin/env bash
# `korvane --simulated-camera` (the desktop entry's action) as real processes on a virtual X
# display and a private session bus, with nothing else started by hand:
#   1. the station and korvane-camsim side by side in a folder of their own, the simulator not in
#      PATH: the station finds it beside itself, runs it in a private folder under
#      $XDG_RUNTIME_DIR (mode 0700, not the KORVANE_DEVICE_DIR of the environment) and shows the
#      live picture within seconds; Escape closes the station, which ends the simulator and
#      removes the folder;
#   2. the simulator found in PATH; a host's close ends both the same way;
#   3. a start-up failure after the simulator started (a head that does not identify itself:
#      "Camera not found"): the station ends with status 2 and the simulator with it;
#   4. the station killed outright: the simulator still ends;
#   5. no simulator anywhere: a message says so, status 1, nothing left behind.
# Run under dbus-run-session. Exits 77 (skipped) when the X tools are not installed.
#   simulated_camera_e2e.sh KORVANE-CAMSIM KORVANE KORVANE-HOST
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
need_tools Xvfb xdotool import convert compare
e2e_begin simulated-camera-e2e "$@"
E2E_TALLY="simulated camera"
e2e_private_home
# The environment names a folder without a camera; the option must not use it.
export KORVANE_DEVICE_DIR="$work/nothing-here"
mkdir -m 0700 -p "$KORVANE_DEVICE_DIR"
e2e_display 1280x1024x24 || fail "no virtual display could be started"
export QT_QPA_PLATFORM=xcb
system_path=/usr/local/bin:/usr/bin:/bin

# The station and the simulator in a folder of their own (copies: the station knows its folder
# from /proc/self/exe, which a symbolic link would not change).
mkdir -p "$work/side-by-side" "$work/alone" "$work/wrapped"
cp "$station" "$camsim" "$work/side-by-side/"
cp "$station" "$work/alone/"
cp "$station" "$work/wrapped/"
# A head that does not identify itself, under the simulator's name.
printf '#!/bin/sh\nexec "%s" --type 0 "$@"\n' "$camsim" >"$work/wrapped/korvane-camsim"
chmod 0755 "$work/wrapped/korvane-camsim"

convert -size 624x468 xc:'#202020' "png:$work/dark.png"
live_floor=$((624 * 468 / 2))
# Whether the preview area (the 624 x 468 crop at the window's client corner) shows a live
# picture: most of it not the camera notice's dark ground, and not one flat colour either.
picture_live() {
    # shellcheck disable=SC2034 # getwindowgeometry sets all six
    local wid=$1 X Y WINDOW SCREEN WIDTH HEIGHT n spread
    eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)" || return 1
    import -silent -window root -crop "624x468+$X+$Y" +repage "png:$work/shot.png" 2>/dev/null || return 1
    n=$(compare -metric AE -fuzz 4% "$work/shot.png" "$work/dark.png" null: 2>&1 | sed 's/ .*//')
    spread=$(convert "$work/shot.png" -colorspace Gray -format '%[fx:int(1000*standard_deviation)]' info:)
    [ "${n:-0}" -ge "$live_floor" ] && [ "${spread:-0}" -ge 50 ]
}
# The simulator that station $1 started (its child named korvane-camsim), or nothing.
simulator_of() {
    local pid
    for pid in $(pgrep -P "$1" 2>/dev/null); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = korvane-camsim ] && echo "$pid"
    done
}
# The private folders in the runtime folder.
folders() { find "$XDG_RUNTIME_DIR" -mindepth 1 -maxdepth 1 -name 'korvane-simulated-*'; }
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null; }

# Starts `korvane --simulated-camera` from folder $1 with PATH $2 and waits for its live
# picture: $started, $simulator, $folder, $window; $seconds is how long the picture took.
start_station() {
    local began now
    began=$(date +%s%N)
    PATH="$2" "$1/korvane" --simulated-camera >"$work/station-$(basename "$1").out" 2>&1 &
    started=$!
    pids+=("$started")
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Korvane$' | head -1)
    [ -n "$window" ] || fail "no window of the station started from $1"
    wait_for 'picture_live "$window"' "no live picture from the station started from $1"
    now=$(date +%s%N)
    seconds=$(awk -v ns=$((now - began)) 'BEGIN { printf "%.1f", ns / 1e9 }')
    simulator=$(simulator_of "$started")
    [ -n "$simulator" ] || fail "the station started from $1 runs no korvane-camsim"
    folder=$(folders)
    [ "$(wc -l <<<"$folder")" -eq 1 ] && [ -d "$folder" ] || fail "not one private folder: $folder"
    [ "$(stat -c %a "$folder")" = 700 ] || fail "the private folder has mode $(stat -c %a "$folder")"
    [ -S "$folder/camera0" ] || fail "no camera socket in $folder"
    [ -z "$(ls -A "$KORVANE_DEVICE_DIR")" ] || fail "something was put into the environment's device folder"
}
# Waits for station $1 (exit status $2) and its simulator $3 to end and the folder $4 to go.
expect_all_ended() {
    local status
    wait_end "$1" 30
    status=$?
    [ "$status" -eq "$2" ] || fail "the station ended with $status, not $2"
    wait_for "gone $3" "the simulator $3 outlived the station"
    [ ! -e "$4" ] || fail "the private folder $4 is still there"
}

# 1. Beside the station; closed with Escape.
start_station "$work/side-by-side" "$system_path"
echo "live picture $seconds s after the start (simulator beside the station)"
[ "$(readlink "/proc/$simulator/exe")" = "$work/side-by-side/korvane-camsim" ] ||
    fail "the simulator is $(readlink "/proc/$simulator/exe"), not the one beside the station"
xdotool windowfocus --sync "$window" key Escape
expect_all_ended "$started" 0 "$simulator" "$folder"

# 2. In PATH; closed by a host.
start_station "$work/alone" "$system_path:$(dirname "$camsim")"
echo "live picture $seconds s after the start (simulator in PATH)"
"$host" --close >"$work/close.out" 2>&1 || fail "the host could not close the station"
expect_all_ended "$started" 0 "$simulator" "$folder"

# 3. A start-up failure after the simulator started: "Camera not found", status 2.
PATH="$system_path" "$work/wrapped/korvane" --simulated-camera >"$work/station-wrapped.out" 2>&1 &
started=$!
pids+=("$started")
wait_for '[ -n "$(simulator_of "$started")" ] || ! kill -0 "$started" 2>/dev/null' "no simulator for the failing station"
simulator=$(simulator_of "$started")
folder=$(folders)
# The message box comes up over the main window; Enter dismisses it.
for _ in $(seq 100); do
    kill -0 "$started" 2>/dev/null || break
    for w in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
        xdotool windowfocus --sync "$w" key Return 2>/dev/null
    done
    sleep 0.2
done
expect_all_ended "$started" 2 "$simulator" "$folder"

# 4. The station killed: the kernel tells the simulator.
start_station "$work/side-by-side" "$system_path"
kill -9 "$started"
wait "$started" 2>/dev/null
wait_for 'gone "$simulator"' "the simulator outlived a killed station"
rm -rf "$folder"  # nobody was left to remove it

# 5. No simulator anywhere.
PATH="$system_path" "$work/alone/korvane" --simulated-camera >"$work/station-none.out" 2>&1 &
started=$!
pids+=("$started")
for _ in $(seq 100); do
    kill -0 "$started" 2>/dev/null || break
    for w in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
        xdotool windowfocus --sync "$w" key Return 2>/dev/null
    done
    sleep 0.2
done
wait_end "$started" 10
status=$?
[ "$status" -eq 1 ] || fail "without a simulator the station ended with $status, not 1"
grep -q "korvane-camsim) is not installed" "$work/station-none.out" ||
    fail "the station did not say that the simulator is missing"
[ -z "$(folders)" ] || fail "a private folder was left behind: $(folders)"
echo "simulated camera: 1 passed, 0 failed"

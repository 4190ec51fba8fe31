#!/usr/bin/env bash
# Installs what is missing, builds, and runs the station on the simulated camera: korvane-camsim
# serves the camera on a socket in a private folder and korvane shows its live picture. Without a
# display both run on a virtual display (Xvfb), and once the live picture shows a screenshot of
# the station is written to a path printed here.
#   ./run.sh          the station
#   ./run.sh --probe  korvane-probe instead: frames through the camera link into a BMP file
#   ./run.sh --camera /dev/videoN
#                     the station on a real USB camera, served by korvane-uvc in place of the
#                     simulated one
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target korvane-camsim korvane korvane-probe korvane-host korvane-uvc

bin=build/default
camsim=$bin/sim/daemon/korvane-camsim
station=$bin/app/korvane
# The station on a desktop keeps the user's own settings; e2e_begin points them into $work.
user_config=${XDG_CONFIG_HOME-}
user_config_set=${XDG_CONFIG_HOME+set}
# shellcheck source=testsupport/e2e.sh
source testsupport/e2e.sh
# The folder stays: it holds the request log and the screenshot named below.
E2E_KEEP_WORK=1
e2e_begin run

camera=()
if [ "${1:-}" = "--camera" ]; then
    [ -n "${2:-}" ] || { echo "--camera needs a device, e.g. /dev/video0" >&2; exit 2; }
    camera=(--video "$2")
    shift 2
fi
[ ${#camera[@]} -gt 0 ] && camsim=$bin/uvc/korvane-uvc
start_camsim "${camera[@]}"
echo "Camera: $(cat "$work/camsim.out") (request log: $log)"

if [ "${1:-}" = "--probe" ]; then
    "$bin/tools/korvane-probe" --frames 60 --out "$work/frame.bmp"
    exit 0
fi

if [ -n "${DISPLAY:-}" ]; then
    # A desktop: the station runs until its window is closed.
    if [ -n "$user_config_set" ]; then export XDG_CONFIG_HOME=$user_config; else unset XDG_CONFIG_HOME; fi
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        dbus-run-session -- "$station"
    else
        "$station"
    fi
    exit 0
fi

# No display: a virtual one, a private session bus, the station on both, a screenshot.
e2e_display 1280x800x24 || fail "Xvfb did not start"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
start_station korvane
# The live picture shows once streaming runs and a few preview ticks have painted.
wait_picture 1 10
sleep 2
import -display "$DISPLAY" -window root "$work/station.png"
echo "The station on a virtual display: $work/station.png"
"$bin/tools/host/korvane-host" --close >/dev/null 2>&1 || true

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
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-run.XXXXXX")
export KORVANE_DEVICE_DIR="$work/devices"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

camera=()
if [ "${1:-}" = "--camera" ]; then
    [ -n "${2:-}" ] || { echo "--camera needs a device, e.g. /dev/video0" >&2; exit 2; }
    camera=(--video "$2")
    shift 2
fi
if [ ${#camera[@]} -gt 0 ]; then
    "$bin/uvc/korvane-uvc" "${camera[@]}" --device-dir "$KORVANE_DEVICE_DIR" --log "$work/camsim.log" \
        >"$work/camsim.out" 2>&1 &
else
    "$bin/sim/daemon/korvane-camsim" --device-dir "$KORVANE_DEVICE_DIR" --log "$work/camsim.log" \
        >"$work/camsim.out" 2>&1 &
fi
pids+=($!)
for _ in $(seq 100); do
    grep -q "serving" "$work/camsim.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "serving" "$work/camsim.out" || { cat "$work/camsim.out" >&2; echo "the camera's daemon did not start" >&2; exit 1; }
echo "Camera: $(cat "$work/camsim.out") (request log: $work/camsim.log)"

if [ "${1:-}" = "--probe" ]; then
    "$bin/tools/korvane-probe" --frames 60 --out "$work/frame.bmp"
    exit 0
fi

if [ -n "${DISPLAY:-}" ]; then
    # A desktop: the station runs until its window is closed.
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        dbus-run-session -- "$bin/app/korvane"
    else
        "$bin/app/korvane"
    fi
    exit 0
fi

# No display: a virtual one, a private session bus, the station on both, a screenshot.
# shellcheck source=scripts/virtual_display.sh
source scripts/virtual_display.sh
start_virtual_display "$work" 1280x800x24 || { echo "Xvfb did not start" >&2; exit 1; }
pids+=("$VIRTUAL_DISPLAY_PID")
display=$DISPLAY
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
export XDG_CONFIG_HOME="$work/config"
"$bin/app/korvane" >"$work/korvane.out" 2>&1 &
station=$!
pids+=("$station")
# The live picture shows once streaming runs and a few preview ticks have painted.
for _ in $(seq 100); do
    grep -q '"op":"frame"' "$work/camsim.log" 2>/dev/null && break
    kill -0 "$station" 2>/dev/null || { cat "$work/korvane.out" >&2; echo "korvane ended early" >&2; exit 1; }
    sleep 0.1
done
sleep 2
import -display "$display" -window root "$work/station.png"
echo "The station on a virtual display: $work/station.png"
"$bin/tools/host/korvane-host" --close >/dev/null 2>&1 || true

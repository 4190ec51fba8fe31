#!/usr/bin/env bash
# Regenerates the README's screenshot of the station: korvane on korvane-camsim on a virtual
# display (Xvfb, a free display between :200 and :999) with a private session bus and fresh
# settings; once the live picture shows, the station's window is saved as a PNG.
#   scripts/screenshot.sh [OUT.png]            (default packaging/screenshots/station.png)
#   scripts/screenshot.sh --review [OUT.png]   a still under review: "&CAPTURE" clicked first
#                                              (default packaging/screenshots/review.png)
# Uses the default build (build/default); builds the three programs when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=live
if [ "${1:-}" = --review ]; then
    mode=review
    shift
fi
out=${1:-$root/packaging/screenshots/$([ "$mode" = review ] && echo review || echo station).png}
bin=$root/build/default
if [ ! -x "$bin/app/korvane" ] || [ ! -x "$bin/sim/daemon/korvane-camsim" ] || [ ! -x "$bin/tools/host/korvane-host" ]; then
    (cd "$root" && cmake --preset default >/dev/null &&
        cmake --build --preset default -j "$(nproc)" --target korvane korvane-camsim korvane-host)
fi
for tool in Xvfb dbus-run-session import convert xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ -z "${KORVANE_SCREENSHOT_BUS:-}" ]; then
    export KORVANE_SCREENSHOT_BUS=1
    again=("$out")
    [ "$mode" = review ] && again=(--review "$out")
    exec dbus-run-session -- "$0" "${again[@]}"
fi

camsim=$bin/sim/daemon/korvane-camsim
station=$bin/app/korvane
# shellcheck source-path=SCRIPTDIR source=../testsupport/e2e.sh disable=SC2034 # camsim, station: used by e2e.sh
source "$root/testsupport/e2e.sh"
e2e_begin screenshot
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
e2e_display 1024x768x24 || fail "screenshot: Xvfb did not start"
start_camsim
start_station korvane
wait_picture 1 20
# A few seconds of live picture, so the zoom has reached its stored position.
sleep 3
if [ "$mode" = review ]; then
    # "&CAPTURE" lies under the picture (0, 469, 624 x 25 in the standard layout); the still
    # comes up for review with "Save" and "Don't Save" under it.
    window=$(xdotool search --onlyvisible --name '^Korvane$' | head -1)
    xdotool mousemove --window "$window" 312 481 click 1
    sleep 3
    xdotool mousemove --window "$window" 700 700
    sleep 1
fi
# The station's main window, found by its title.
import -display "$DISPLAY" -window Korvane "$work/station.png"
mkdir -p "$(dirname "$out")"
convert "$work/station.png" -strip PNG24:"$out"
"$bin/tools/host/korvane-host" --close >/dev/null 2>&1 || true
echo "screenshot: $out ($(identify -format '%wx%h' "$out"))"

#!/usr/bin/env bash
# The portrait check as real processes on a virtual X display and a private session bus: the
# simulated camera poses a tilted head (korvane-camsim --roll), a registered korvane-host
# captures a still (1023), which stays under review; the review shows the verdict "FAIL" on a red
# strip over the still, and korvane-host --quality prints the same verdict with the roll's reason.
# Run under dbus-run-session. Skips (exit 77) when no X server can be started.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin quality-e2e "$@"
e2e_private_home

need_display 1280x1024x24
export QT_QPA_PLATFORM=xcb
start_camsim --roll 12

start_station station
wait_picture 3
station_window

# The capture; the still stays under review ("Preview Capture" Yes by default).
"$host" --register --command 1023 >"$work/capture.out" 2>&1 || fail "the capture failed"
"$host" --quality >"$work/quality.out" 2>&1 || fail "korvane-host --quality failed"
cat "$work/quality.out"
grep -q '^overall fail$' "$work/quality.out" || fail "the verdict is not fail"
grep -q '^reason Head tilted 1[0-9]° — level the head$' "$work/quality.out" ||
    fail "no roll reason"
grep -q '^roll 1[0-9.]* fail$' "$work/quality.out" || fail "the roll does not fail"

# The review: the verdict's band over the still's top edge, "FAIL" large on a red strip across
# the still (most of its top 200 × 20 pixels red, the word's white letters aside).
sleep 0.5
if command -v import >/dev/null; then
    import -window "$window" "$work/review.png" || fail "no screenshot of the review"
    red=$(convert "$work/review.png" -crop 200x20+0+0 +repage -fx '(r>0.85&&g<0.5&&b<0.5)?1:0' \
        -format '%[fx:mean*w*h]' info:)
    [ "${red%.*}" -gt 2000 ] || fail "no red verdict strip over the still under review ($red pixels)"
fi

"$host" --close >"$work/close.out" 2>&1 || fail "the station did not close"
wait_end "$station_pid" 30 || fail "the station did not end cleanly"
echo "quality end to end: ok"

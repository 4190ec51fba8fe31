#!/usr/bin/env bash
# Stills taken by the station as real processes on the simulated camera (korvane-camsim), on a
# virtual X display and a private session bus:
#   1. a registered korvane-host commands a capture (1023) and, the still being under review (the
#      default "Preview Capture" Yes), "Save" (1029); it is told 1324 and saves the still it finds
#      on the clipboard;
#   2. with capture type JPG, a fixed file name and "Preview Capture" at No, a real mouse click
#      on "&CAPTURE" writes a JPEG of the crop size with the DPI of the settings, and the
#      simulator's request log shows the capture's requests;
#   3. the same with the default fixed name on an account without a pictures folder: the folder
#      is made and the JPEG is written into it.
# Run under dbus-run-session. Skips (exit 77) when no X server can be started.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin capture-e2e "$@"
e2e_private_home
mkdir -p "$work/stills" "$work/out"

# Width and height of a PNG (its IHDR) or of a baseline JPEG (its SOF0), and a JPEG's density.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
jpeg_size() {
    od -An -v -tu1 "$1" | tr -s ' ' '\n' | awk 'NF {b[n++]=$1} END {
        for (i = 2; i + 8 < n; i++) if (b[i] == 255 && b[i+1] == 192) { print b[i+7]*256+b[i+8] "x" b[i+5]*256+b[i+6]; exit } }'
}
jpeg_dpi() { od -An -tu1 -j13 -N5 "$1" | awk '{print $1 ":" $2*256+$3 "x" $4*256+$5}'; }

# A virtual display of its own, on a number the server finds free.
need_display 1280x1024x24
export QT_QPA_PLATFORM=xcb
start_camsim

# Starts a station (its output in $work/station-WHICH.out) and waits until it streams and its
# window is there: $station_pid is its process, $window its window.
start_streaming_station() {
    start_station "station-$1"
    wait_picture $(($(log_count '"op":"frame"') + 3))
    station_window
}

# 1. A host commands a capture and saves the still from the clipboard.
start_station station1
station1=$station_pid
wait_picture 3
"$host" --register --save-stills "$work/stills" --command 1023 --command 1029 --close \
    --timeout 60 >"$work/host.out" 2>&1 || fail "the host failed"
[ "$(grep -c '^notify 1324$' "$work/host.out")" -eq 1 ] || fail "the host was not told 1324 once"
still=$(ls "$work"/stills/* 2>/dev/null | head -1)
[ -n "$still" ] || fail "the host saved no still"
[ "$(png_size "$still")" = "624x468" ] || fail "the still is $(png_size "$still"), not 624x468"
grep -q '^notify 1325$' "$work/host.out" || fail "the host was not told the station closed"
wait_end "$station1" 30 || fail "the first station did not end cleanly"

# 2. A real click on "&CAPTURE": a JPEG under the fixed name, no review.
reg="$XDG_CONFIG_HOME/Korvane/Korvane.reg"
write_settings <<EOF
"Capture Type"=dword:00000001
"Save File Type"=dword:00000000
"PreviewCapture"=dword:00000000
"FlashCapture"=dword:00000000
"Horizontal_DPI"=dword:00000078
"Vertical_DPI"=dword:00000078
"JPG File Name"="$work/out/Korvane.JPG"
EOF
start_streaming_station second
station2=$station_pid
clicked_at=$(wc -l <"$log")
# "&CAPTURE" lies under the still: (0, 469), 624 × 25 in the standard layout.
xdotool mousemove --window "$window" 312 481 click 1
wait_for '[ -s "$work/out/Korvane.JPG" ]' "no JPEG was written"
[ "$(jpeg_size "$work/out/Korvane.JPG")" = "624x468" ] ||
    fail "the JPEG is $(jpeg_size "$work/out/Korvane.JPG"), not 624x468"
[ "$(jpeg_dpi "$work/out/Korvane.JPG")" = "1:120x120" ] ||
    fail "the JPEG's density is $(jpeg_dpi "$work/out/Korvane.JPG"), not 120 dpi"
# The capture's requests: streaming off, quality 100 for "Med" (the upload of table 25), streaming
# on, one frame, streaming off, and the live stream restored (quality 75 again).
capture=$(tail -n +$((clicked_at + 1)) "$log" | grep -o '"op":"[a-z_]*"\(,"reg":[0-9]*,"value":[0-9]*\|,"sel":[0-9]*\)\?' |
    sed 's/"op"://; s/"reg"://; s/"value"://; s/"sel"://; s/"//g' | tr '\n' ' ' |
    sed 's/^\(frame \)*//')  # preview ticks before the click was handled
expected="write,6,0 upload,25 write,10,16 write,6,1 frame write,6,0 write,6,0 write,10,16 write,6,1 write,6,0 upload,25 write,10,16 write,6,1"
case "$capture" in
    "$expected"*) ;;
    *) fail "the capture's requests were: $capture" ;;
esac
"$host" --close >"$work/close2.out" 2>&1 || fail "the second station did not close"
wait_end "$station2" 30 || fail "the second station did not end cleanly"

# 3. The default fixed name on a fresh account: the pictures folder does not exist yet.
[ ! -e "$HOME/Pictures" ] || fail "the home folder already has a pictures folder"
sed -i '/^"JPG File Name"=/d' "$reg"
start_streaming_station third
station3=$station_pid
wait_for 'grep -q "^\"JPG File Name\"=\"$HOME/Pictures/Korvane.JPG\"" "$reg"' \
    "the third station did not take the default fixed name"
xdotool mousemove --window "$window" 312 481 click 1
wait_for '[ -s "$HOME/Pictures/Korvane.JPG" ]' "no JPEG was written into the new pictures folder"
[ "$(jpeg_size "$HOME/Pictures/Korvane.JPG")" = "624x468" ] ||
    fail "the JPEG is $(jpeg_size "$HOME/Pictures/Korvane.JPG"), not 624x468"
[ ! -e "$XDG_DATA_HOME/Korvane/recovered" ] || fail "the still went to the recovery folder"
"$host" --close >"$work/close3.out" 2>&1 || fail "the third station did not close"
wait_end "$station3" 30 || fail "the third station did not end cleanly"
echo "capture end to end: ok"

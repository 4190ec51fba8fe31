#!/usr/bin/env bash
# The station on a replayed camera: korvane-uvc --replay serves a recorded camera (absolute pan,
# tilt and zoom) with test frames, and korvane runs unchanged on it on a virtual X display:
#   1. the live picture is the recording's (colour bars over a grey ramp);
#   2. a tap of Right moves the head one step of the camera (the driver rounds to its steps of
#      3600); a held Right key (xdotool) moves the pan control on the bridge's timer, and its
#      release stops it;
#   3. a zoom preset writes the zoom control;
#   4. a click on "&CAPTURE" saves a still of the recorded picture;
#   5. a camera that sends 4:2:0 JPEGs with their own tables: the station shows the picture and a
#      "Best" capture reads it as uncompressed YUV 4:2:2;
#   6. the camera unplugged (SIGUSR1 to a replaying bridge) leaves the device folder, and plugged
#      back in it returns and the station streams from it again; the camera's stream stops
#      within 2 s of the station's close;
#   7. a camera with every sixth frame damaged: the picture flows and a still is taken;
#   8. two cameras, one without pan, tilt or zoom, each named by --name-by-camera: the station
#      opens the PTZ one.
# Run under dbus-run-session. Exits 77 (skipped) when the X tools are not installed.
set -u
uvc=$1
station=$2
host=$3
maker=$4
recordings=$5
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
need_tools Xvfb xdotool import convert
e2e_begin uvc-e2e
e2e_private_home
mkdir -p "$work/out"
need_display 1280x1024x24
export QT_QPA_PLATFORM=xcb

"$maker" "$recordings/absolute_ptz.json" "$work/ptz.json" station 8 || fail "no recording made"
"$maker" "$recordings/absolute_ptz.json" "$work/ptz420.json" 420 8 || fail "no 4:2:0 recording made"
"$maker" "$recordings/absolute_ptz.json" "$work/damaged.json" station 24 damaged ||
    fail "no damaged recording made"
"$maker" "$recordings/no_ptz.json" "$work/webcam.json" station 4 || fail "no webcam recording made"

# korvane-uvc on a recording, logging to $log (its output in $work/camsim.out); waits until it
# serves.
camsim=$uvc
start_bridge() {
    start_camsim --replay "$1"
    bridge=$camsim_pid
}

# Settings: JPG stills under a fixed name without review, preset 2 at zoom 7550, and the
# capture speed/quality given.
write_capture_settings() {
    write_settings <<EOF2
"Capture Type"=dword:00000001
"Save File Type"=dword:00000000
"PreviewCapture"=dword:00000000
"FlashCapture"=dword:00000000
"LiveCapture"=dword:0000000$1
"ZoomPreset2"=dword:00001d7e
"JPG File Name"="$work/out/$2"
EOF2
}

start_streaming_station() {
    start_station "station-$1"
    wait_picture 10
    station_window
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool windowfocus --sync "$window"
    xdotool mousemove --sync $((X + 300)) $((Y + 200))
    sleep 0.5
}

# The colour of one pixel of a picture as "r g b".
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:; }
# The recording's picture: a red bar at the top left, a dark ramp start and a bright ramp end
# at the bottom (on a picture W wide and H high).
is_pattern() {
    local w=$2 h=$3 r g b
    read -r r g b <<<"$(pixel "$1" 20 20)"
    [ "$r" -gt 150 ] && [ "$g" -lt 100 ] && [ "$b" -lt 100 ] || { echo "top left $r $g $b"; return 1; }
    read -r r g b <<<"$(pixel "$1" 10 $((h - 20)))"
    [ "$r" -lt 60 ] && [ "$g" -lt 60 ] || { echo "bottom left $r $g $b"; return 1; }
    read -r r g b <<<"$(pixel "$1" $((w - 10)) $((h - 20)))"
    [ "$r" -gt 190 ] && [ "$g" -gt 190 ] || { echo "bottom right $r $g $b"; return 1; }
}
shot() { import -silent -window root -crop "624x468+$X+$Y" "png:$work/$1.png"; }
lines() { wc -l <"$log"; }
since() { tail -n +$(($1 + 1)) "$log"; }
# The pan control's values written since log line $1.
pan_writes() { since "$1" | grep '"control":"pan_absolute"' | sed 's/.*"value":\(-\?[0-9]*\).*/\1/' | tr '\n' ' '; }

# 1. The live picture is the recording's; its frames pass through untouched.
write_capture_settings 1 Korvane.JPG
start_bridge "$work/ptz.json"
start_streaming_station ptz
shot live
why=$(is_pattern "$work/live.png" 624 468) || fail "the live picture is not the recording's: $why"

# 2. A tap of Right: one single step, which moves the head (the pan control to a new step).
mark=$(lines)
xdotool key Right
wait_for 'pan_writes "$mark" | grep -q .' "a tap of Right did not move the pan control"
tap=$(pan_writes "$mark")
[ "$tap" = "3600 " ] || fail "a tap of Right wrote '$tap', not one step of the camera"
echo "tap of Right: pan_absolute $tap"
sleep 0.5

# Held Right: four single steps and a continuous pan moving the pan control on, step by step of
# the camera; the release stops it.
mark=$(lines)
xdotool keydown Right
sleep 3
xdotool keyup Right
sleep 0.5
got=$(since "$mark" | grep '"op":"command"' | sed 's/.*"code":\([0-9]*\).*/\1/' | tr '\n' ' ')
[ "$got" = "163 163 163 163 64 65 " ] || fail "held Right sent '$got'"
writes=$(pan_writes "$mark")
count=$(echo "$writes" | wc -w)
[ "$count" -ge 2 ] || fail "held Right wrote the pan control only '$writes'"
prev=3600
for v in $writes; do
    [ "$v" -gt "$prev" ] || fail "the pan control did not move right steadily: $writes"
    prev=$v
done
echo "held Right: commands $got; pan_absolute writes $writes"
stopped=$(lines)
sleep 0.6
[ -z "$(pan_writes "$stopped")" ] || fail "the pan control moved on after the release: $(pan_writes "$stopped")"

# 3. Preset 2 (zoom 7550 of 15100): the zoom control goes to the middle of its 100..1000.
mark=$(lines)
"$host" --command 1208 >"$work/host.out" 2>&1 || fail "the host could not command preset 2"
wait_for 'since "$mark" | grep -q "\"control\":\"zoom_absolute\",\"ok\":true" ' "preset 2 did not zoom"
since "$mark" | grep '"control":"zoom_absolute"' | grep -q '"value":550' ||
    fail "preset 2 wrote $(since "$mark" | grep zoom_absolute)"

echo "preset 2: $(since "$mark" | grep '"control":"zoom_absolute"' | head -1)"

# 4. "&CAPTURE" (under the picture in the standard layout) saves a still of the recording.
xdotool mousemove --window "$window" 312 481 click 1
wait_for '[ -s "$work/out/Korvane.JPG" ]' "no still was written"
why=$(is_pattern "$work/out/Korvane.JPG" 624 468) || fail "the still is not the recording's: $why"
"$host" --close >"$work/close.out" 2>&1 || fail "the station did not close"
wait_end "$station_pid" 30 || fail "the station did not end cleanly"
kill "$bridge"
wait_end "$bridge" 10 || fail "korvane-uvc did not stop cleanly"

# 5. A camera sending 4:2:0 JPEGs with their own Huffman tables: shown, and a "Best" capture
#    reads the frame uncompressed (register 10 := 0, 640 x 480 x 2 bytes).
write_capture_settings 2 Best.JPG
start_bridge "$work/ptz420.json"
start_streaming_station ptz420
shot live420
why=$(is_pattern "$work/live420.png" 624 468) || fail "the 4:2:0 camera's picture is not shown: $why"
mark=$(lines)
xdotool mousemove --window "$window" 312 481 click 1
wait_for '[ -s "$work/out/Best.JPG" ]' "no still was written from the 4:2:0 camera"
since "$mark" | grep -q '"op":"write","reg":10,"value":0,' || fail "the capture did not ask for uncompressed frames"
since "$mark" | grep -q '"op":"frame","asked":614400,"bytes":614400,"ok":true' ||
    fail "no uncompressed 4:2:2 frame reached the station"
echo "4:2:0 capture: $(since "$mark" | grep '"op":"frame"' | grep -c '"bytes":614400') uncompressed 4:2:2 frame(s) read"
why=$(is_pattern "$work/out/Best.JPG" 624 468) || fail "the 4:2:0 camera's still is not its picture: $why"
# 6. Unplugged, the camera leaves the device folder; plugged back in, it returns and the station
#    opens it again and streams.
kill -USR1 "$bridge"
wait_for '[ ! -e "$KORVANE_DEVICE_DIR/camera0" ]' "the unplugged camera stayed in the device folder"
grep -q "is gone" "$work/camsim.out" || fail "korvane-uvc did not say the camera is gone"
sleep 1
kill -0 "$station_pid" 2>/dev/null || fail "the station ended when the camera went"
frames_away=$(log_count '"op":"frame","asked"')
kill -USR1 "$bridge"
wait_for 'grep -q "is back" "$work/camsim.out"' "korvane-uvc did not see the camera back"
wait_log '"op":"open"' 2 30
wait_log '"op":"frame","asked"' $((frames_away + 10)) 30
echo "unplugged and back: $(log_count '"op":"open"') opens"
grep -q "the camera streams" "$work/camsim.out" || fail "korvane-uvc never said the camera streams"
"$host" --close >"$work/close2.out" 2>&1 || fail "the second station did not close"
closed=$(date +%s%N)
# Its stream stopped once by the unplug, once more by the close, within 2 s of it.
for _ in $(seq 40); do
    [ "$(grep -c "stream stopped" "$work/camsim.out")" -ge 2 ] && break
    sleep 0.05
done
took=$((($(date +%s%N) - closed) / 1000000))
[ "$(grep -c "stream stopped" "$work/camsim.out")" -ge 2 ] ||
    fail "the camera still streams $took ms after the station's close"
echo "the camera's stream stopped within $took ms of the station's close"
wait_end "$station_pid" 30 || fail "the second station did not end cleanly"
kill "$bridge"
wait_end "$bridge" 10 || fail "korvane-uvc did not stop cleanly"

# 7. Every sixth frame damaged: the picture flows and the capture gives the recording's still.
write_capture_settings 1 Damaged.JPG
start_bridge "$work/damaged.json"
start_streaming_station damaged
mark=$(lines)
sleep 2
shot live_damaged
why=$(is_pattern "$work/live_damaged.png" 624 468) || fail "the damaged camera's picture is not shown: $why"
good=$(since "$mark" | grep -c '"op":"frame","asked".*"ok":true')
bad=$(since "$mark" | grep -c '"op":"frame","asked".*"ok":false')
[ "$good" -ge 20 ] || fail "the picture did not flow from the damaged camera: $good frames in 2 s"
[ "$bad" -eq 0 ] || fail "$bad frame reads failed on the damaged camera"
xdotool mousemove --window "$window" 312 481 click 1
wait_for '[ -s "$work/out/Damaged.JPG" ]' "no still was written from the damaged camera"
why=$(is_pattern "$work/out/Damaged.JPG" 624 468) || fail "the damaged camera's still is not its picture: $why"
echo "every sixth frame damaged: $good frames in 2 s, none failed, a still taken"
"$host" --close >"$work/close3.out" 2>&1 || fail "the third station did not close"
wait_end "$station_pid" 30 || fail "the third station did not end cleanly"
kill "$bridge"
wait_end "$bridge" 10 || fail "korvane-uvc did not stop cleanly"

# 8. Two cameras, a webcam and a PTZ camera, each bridge naming its socket after its camera: the
#    station opens the PTZ one.
"$uvc" --device-dir "$KORVANE_DEVICE_DIR" --name-by-camera --replay "$work/webcam.json" \
    --log "$work/webcam.log" >"$work/webcam.out" 2>&1 &
webcam=$!
pids+=("$webcam")
wait_for 'grep -q serving "$work/webcam.out"' "the webcam's bridge did not start"
start_camsim --name-by-camera --replay "$work/ptz.json"
bridge=$camsim_pid
ls "$KORVANE_DEVICE_DIR" >"$work/sockets.txt"
start_streaming_station two
grep -q '"op":"open"' "$log" || fail "the station did not open the PTZ camera ($(cat "$work/sockets.txt"))"
grep -q '"op":"open"' "$work/webcam.log" && fail "the station opened the webcam"
echo "two cameras ($(tr '\n' ' ' <"$work/sockets.txt")): the PTZ one opened"
"$host" --close >"$work/close4.out" 2>&1 || fail "the fourth station did not close"
wait_end "$station_pid" 30 || fail "the fourth station did not end cleanly"
kill "$bridge" "$webcam"
wait_end "$bridge" 10 || fail "korvane-uvc did not stop cleanly"
wait_end "$webcam" 10 || fail "the webcam's korvane-uvc did not stop cleanly"
echo "real camera end to end: ok"

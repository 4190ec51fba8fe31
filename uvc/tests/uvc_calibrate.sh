#!/usr/bin/env bash
# korvane-uvc --calibrate on a recorded camera, answered as an operator would: it turns right
# and up, and something at the right edge reaches the left edge after 12 one-degree turns. The
# profile written to the config folder holds 12 / 640 / 1.4285 degrees a head step, and the
# bridge then serves the camera with it. An input that ends early writes nothing.
set -u
uvc=$1
recording=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

answers() { printf 'y\ny\n'; for _ in $(seq 12); do echo; done; echo done; }
answers | XDG_CONFIG_HOME="$work" "$uvc" --calibrate --replay "$recording" >"$work/out" 2>&1 ||
    fail "--calibrate exited with $?: $(cat "$work/out")"
profile="$work/Korvane/cameras/PTZ_Pro_2.json"
[ -s "$profile" ] || fail "no profile written: $(cat "$work/out")"
grep -q '"match":{"card":"PTZ Pro 2"}' "$profile" || fail "the profile matches $(cat "$profile")"
grep -q '"pan_degrees_per_step":0.01312' "$profile" || fail "pan: $(cat "$profile")"
grep -q '"tilt_inverted":false' "$profile" || fail "tilt: $(cat "$profile")"
echo "calibrated: $(cat "$profile")"

# The bridge serving the camera names the profile it took.
XDG_CONFIG_HOME="$work" KORVANE_DEVICE_DIR="$work/dev" "$uvc" --replay "$recording" >"$work/serve" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q serving "$work/serve" && break; sleep 0.05; done
kill "$pid"
wait "$pid"
grep -q "camera profile $profile" "$work/serve" || fail "the profile was not taken: $(cat "$work/serve")"

# Input that ends before the field of view is measured: nothing is written, exit status 1.
rm -f "$profile"
printf 'y\n' | XDG_CONFIG_HOME="$work" "$uvc" --calibrate --replay "$recording" >"$work/out2" 2>&1
[ $? -eq 1 ] || fail "an early end of input exited with $?"
[ -e "$profile" ] && fail "an unfinished calibration wrote a profile"
echo "calibration: ok"

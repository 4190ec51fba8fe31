#!/usr/bin/env bash
# korvane-probe against a real korvane-camsim process: frames through the camera link, a BMP of
# the last one, a clear failure without a camera, and a clean failure (no crash, no hang) when
# the daemon dies in the middle of a stream.
set -u
camsim=$1
probe=$2
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin probe-e2e

# No camera: a clear message and exit code 1.
"$probe" --device-dir "$work/none" --frames 1 --out "$work/x.bmp" >"$work/none.out" 2>&1
[ $? -eq 1 ] || fail "no camera: exit code $?"
grep -q "no camera found" "$work/none.out" || fail "no camera: $(cat "$work/none.out")"

# A device directory others can write (or, for the superuser, one of another user's): refused,
# naming the directory, before anything there is talked to.
mkdir -m 0777 "$work/open"
chmod 0777 "$work/open"
refused() {
    "$probe" --device-dir "$1" --frames 1 --out "$work/x.bmp" >"$work/refused.out" 2>&1
    rc=$?
    [ $rc -eq 1 ] || fail "refused $1: exit code $rc"
    grep -q "refusing the device directory $1: $1 $2" "$work/refused.out" \
        || fail "refused $1: $(cat "$work/refused.out")"
}
refused "$work/open" "can be written by other users"
if [ "$(id -u)" -eq 0 ]; then
    mkdir -m 0700 "$work/theirs"
    chown 65534 "$work/theirs"
    refused "$work/theirs" "belongs to another user"
fi

start_camsim
for format in jpeg yuy2; do
    "$probe" --device-dir "$KORVANE_DEVICE_DIR" --format "$format" --frames 5 --out "$work/$format.bmp" \
        >"$work/$format.out" 2>&1 || fail "$format: $(cat "$work/$format.out")"
    size=$(stat -c %s "$work/$format.bmp")
    [ "$size" -eq $((54 + 640 * 480 * 3)) ] || fail "$format: BMP of $size bytes"
    grep -q "Sensor:        1280 x 1024" "$work/$format.out" || fail "$format: $(cat "$work/$format.out")"
done
grep -q '"op":"open"' "$log" || fail "no open in the request log"

# The daemon dies mid-stream: the probe reports the failed read and exits 1, promptly.
"$probe" --device-dir "$KORVANE_DEVICE_DIR" --frames 100000 --out "$work/killed.bmp" >"$work/killed.out" 2>&1 &
probe_pid=$!
pids+=("$probe_pid")
sleep 1
kill -9 "$camsim_pid"
wait_end "$probe_pid" 10
rc=$?
[ $rc -eq 1 ] || fail "killed daemon: exit code $rc: $(cat "$work/killed.out")"
grep -q "could not be read" "$work/killed.out" || fail "killed daemon: $(cat "$work/killed.out")"
echo "probe end to end: 1 passed, 0 failed"

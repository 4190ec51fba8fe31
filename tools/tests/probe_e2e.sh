#!/usr/bin/env bash
# korvane-probe against a real korvane-camsim process: frames through the camera link, a BMP of
# the last one, a clear failure without a camera, and a clean failure (no crash, no hang) when
# the daemon dies in the middle of a stream.
set -u
camsim=$1
probe=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-probe-e2e.XXXXXX")
daemon=""
cleanup() {
    [ -n "$daemon" ] && kill -9 "$daemon" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_daemon() {
    "$camsim" --device-dir "$work/dev" --log "$work/log.jsonl" >"$work/camsim.out" 2>&1 &
    daemon=$!
    for _ in $(seq 100); do
        grep -q "serving" "$work/camsim.out" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "korvane-camsim did not start: $(cat "$work/camsim.out")"
}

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

start_daemon
for format in jpeg yuy2; do
    "$probe" --device-dir "$work/dev" --format "$format" --frames 5 --out "$work/$format.bmp" \
        >"$work/$format.out" 2>&1 || fail "$format: $(cat "$work/$format.out")"
    size=$(stat -c %s "$work/$format.bmp")
    [ "$size" -eq $((54 + 640 * 480 * 3)) ] || fail "$format: BMP of $size bytes"
    grep -q "Sensor:        1280 x 1024" "$work/$format.out" || fail "$format: $(cat "$work/$format.out")"
done
grep -q '"op":"open"' "$work/log.jsonl" || fail "no open in the request log"

# The daemon dies mid-stream: the probe reports the failed read and exits 1, promptly.
"$probe" --device-dir "$work/dev" --frames 100000 --out "$work/killed.bmp" >"$work/killed.out" 2>&1 &
probe_pid=$!
sleep 1
kill -9 "$daemon"
daemon=""
for _ in $(seq 200); do
    kill -0 "$probe_pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$probe_pid" 2>/dev/null; then
    kill -9 "$probe_pid"
    fail "the probe hung after the daemon died"
fi
wait "$probe_pid"
rc=$?
[ $rc -eq 1 ] || fail "killed daemon: exit code $rc: $(cat "$work/killed.out")"
grep -q "could not be read" "$work/killed.out" || fail "killed daemon: $(cat "$work/killed.out")"
echo "probe end to end: 1 passed, 0 failed"

#!/usr/bin/env bash
# Runs a test program against a private audio server whose only output is a null sink, and whose
# only input ("korvane_heard") records what that sink plays, so tests can hear the tones. Usage:
# with_audio_server.sh PROGRAM [ARGUMENTS...]. Exits 77 (skipped) without pulseaudio, pacat and
# pactl.
set -u
for tool in pulseaudio pacat pactl; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-audio.XXXXXX")
server=
silence=
cleanup() {
    [ -n "$silence" ] && kill "$silence" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work" HOME="$work" PULSE_SERVER="unix:$work/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -L "module-null-sink sink_name=korvane_test" \
    -L "module-remap-source source_name=korvane_heard master=korvane_test.monitor" \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 200); do [ -S "$work/native" ] && break; sleep 0.05; done
[ -S "$work/native" ] || { echo "FAIL: the audio server did not start"; cat "$work/server.log"; exit 1; }
# An idle null sink renders seconds of silence ahead; a stream of silence at a short latency keeps
# it working in short blocks, as a sound card's output does, so a new tone is heard at once.
pacat --playback --raw --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
    </dev/zero >"$work/silence.log" 2>&1 &
silence=$!
# The sink catches up with what it rendered before (up to two seconds).
for _ in $(seq 100); do
    latency=$(pactl list sinks 2>/dev/null | sed -n 's/.*Latency: \([0-9]*\) usec.*/\1/p' | head -1)
    [ -n "$latency" ] && [ "$latency" -lt 100000 ] && break
    sleep 0.05
done
KORVANE_TEST_AUDIO=1 "$@"

#!/usr/bin/env bash
# Nothing the administrator or the operator has is lost, and nobody else speaks for the station
# or to its host; real processes on a virtual X display and a private session bus:
#   1. a settings file that cannot be read at start (larger than the station reads, holding a
#      password) is not written by a hide nor by the close, also after an administrator has
#      repaired it while the station runs: the repaired file survives byte for byte;
#   2. another client's RequestName with ReplaceExisting does not take org.korvane.Station;
#   3. a Notify 1324 from a program that is not the station is refused by korvane-host and
#      does not count as a still;
#   4. a host's still under review is in the recovery folder after SIGTERM, the host heard 1324
#      and then 1325, and the station has ended with status 0.
# Run under dbus-run-session. Skips (exit 77) when no X server can be started.
set -u
# shellcheck source-path=SCRIPTDIR source=../../testsupport/e2e.sh
source "$(dirname "$0")/../../testsupport/e2e.sh"
e2e_begin trust-e2e "$@"
e2e_private_home
need_tools dbus-send cmp
need_display 1280x1024x24
export QT_QPA_PLATFORM=xcb
start_camsim

bus_call() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        "org.freedesktop.DBus.$1" "${@:2}" 2>&1
}
station_owner() { bus_call GetNameOwner string:org.korvane.Station | tr -d ' '; }

# 1. A settings file with a password, padded past the 4 MiB the station reads.
reg="$XDG_CONFIG_HOME/Korvane/Korvane.reg"
write_settings <<EOF
"PassWord"="admin-secret"
"Brightness"=dword:00000050
EOF
head -c 4200000 /dev/zero | tr '\0' ';' >>"$reg"
cp "$reg" "$work/oversize.reg"
start_station station
wait_picture 3
grep -q "could not be read" "$work/station.out" ||
    grep -q "cannot be read" "$work/station.out" ||
    fail "the station did not say the settings are unreadable"
start_host --timeout 120
sleep 0.5
host_request hide || fail "the host's hide failed"
cmp -s "$reg" "$work/oversize.reg" || fail "the hide wrote the unreadable settings file"
# The administrator repairs the file while the station runs.
write_settings <<EOF
"PassWord"="admin-secret"
"Brightness"=dword:00000050
"Interface"=dword:00000000
EOF
cp "$reg" "$work/repaired.reg"
host_request show || fail "the host's show failed"

# 2. A client asks for the station's name, even to replace it: it is put in line at most.
owner=$(station_owner)
case "$owner" in :*) ;; *) fail "no owner of org.korvane.Station: $owner" ;; esac
answer=$(bus_call RequestName string:org.korvane.Station uint32:3)
case "$answer" in *"uint32 1"*) fail "a client took the station's name ($answer)" ;; esac
[ "$(station_owner)" = "$owner" ] || fail "the station's name changed owner"

# 3. A forged 1324 to the host, from a program that is not the station.
host_name=
for name in $(bus_call ListNames | tr ' ' '\n' | grep '^:'); do
    pid=$(bus_call GetConnectionUnixProcessID "string:$name" | awk '{ print $2 }')
    [ "$pid" = "$host_pid" ] && host_name=$name
done
[ -n "$host_name" ] || fail "the host's bus name was not found"
forged=$(dbus-send --session --print-reply --dest="$host_name" /org/korvane/Host \
    org.korvane.Host.Notify uint32:1324 2>&1)
case "$forged" in *AccessDenied*) ;; *) fail "the forged 1324 was not refused: $forged" ;; esac
wait_for 'grep -q "ignored notification 1324" "$work/host.out"' "the host did not report the forged 1324"
grep -q '^notify 1324$' "$work/host.out" && fail "the host took the forged 1324"

# 4. The host's capture is under review ("Preview Capture" Yes by default) when TERM comes.
host_request "command 1023" || fail "the host's capture was refused"
wait_log '"op":"write","reg":6,"value":0' 2
sleep 1
grep -q '^notify 1324$' "$work/host.out" && fail "a 1324 came before the still was saved"
[ ! -e "$XDG_DATA_HOME/Korvane/recovered" ] || fail "the still went to the recovery folder early"
kill -TERM "$station_pid"
wait_end "$station_pid" 20
status=$?
[ "$status" -eq 0 ] || fail "the station ended with $status after SIGTERM"
kept=$(find "$XDG_DATA_HOME/Korvane/recovered" -name '*.JPG' 2>/dev/null | head -1)
[ -n "$kept" ] || fail "the still under review is not in the recovery folder"
head -c 2 "$kept" | od -An -tx1 | grep -q 'ff d8' || fail "the kept still is no JPEG"
tail -c 2 "$kept" | od -An -tx1 | grep -q 'ff d9' || fail "the kept still is cut short"
[ "$(stat -c %a "$kept")" = 600 ] || fail "the kept still is not private"
grep -q "kept in $kept" "$work/station.out" || fail "the station did not say where the still went"
wait_for 'grep -q "^notify 1325$" "$work/host.out"' "the host was not told 1325"
[ "$(grep -n '^notify 132[45]$' "$work/host.out" | cut -d: -f2 | tr '\n' ' ')" = "notify 1324 notify 1325 " ] ||
    fail "the host did not hear 1324 before 1325"
# 1 again: the repaired settings file is as the administrator left it.
cmp -s "$reg" "$work/repaired.reg" || fail "the close wrote over the repaired settings file"
echo "trust end to end: 4 passed, 0 failed"

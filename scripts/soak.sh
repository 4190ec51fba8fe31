#!/usr/bin/env bash
# Soak of the station: korvane on korvane-camsim on a virtual display with a private session bus,
# for a number of minutes, while korvane-host captures every few seconds (Command 1023) and saves
# each still it is told about (--save-stills), the head is moved by the zoom presets, and the
# camera is dropped and given back now and then (SIGUSR1 to korvane-camsim), and a message box the
# station shows (a capture cut off by a drop) is closed with Return as an operator would. Every few seconds
# it samples the station's resident memory, open file descriptors and CPU, prints them as a
# table, and ends with a verdict:
#   memory   growth under 1 MB from the end of the warm-up to the end
#   fds      the same open descriptors at the end as after the warm-up (files of the system's own
#            read-only data, /usr/..., that the station opens once on first use are listed,
#            not counted)
#   stills   every 1324 notification has its saved file (counted only when 1324s arrive)
# Exit status: 0 the verdict holds, 1 it does not, 2 the soak could not run.
#
#   scripts/soak.sh [--minutes N] [--sample S] [--capture-every S] [--move-every S]
#                   [--drop-every S] [--warm-up S] [--bin BUILD_DIR] [--keep]
set -euo pipefail

minutes=30
sample=5
capture_every=5
move_every=7
drop_every=60
warm_up=""
bin=""
keep=0
usage() {
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}
number() { [[ $2 =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "soak: $1 needs a number, not '$2'" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) number "$1" "${2:-}"; minutes=$2; shift 2 ;;
        --sample) number "$1" "${2:-}"; sample=$2; shift 2 ;;
        --capture-every) number "$1" "${2:-}"; capture_every=$2; shift 2 ;;
        --move-every) number "$1" "${2:-}"; move_every=$2; shift 2 ;;
        --drop-every) number "$1" "${2:-}"; drop_every=$2; shift 2 ;;
        --warm-up) number "$1" "${2:-}"; warm_up=$2; shift 2 ;;
        --bin) bin=${2:-}; shift 2 ;;
        --keep) keep=1; shift ;;
        -h | --help) usage 0 ;;
        *) echo "soak: unknown option '$1'" >&2; usage 2 >&2 ;;
    esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$bin" ] || bin="$root/build/default"
camsim="$bin/sim/daemon/korvane-camsim"
station="$bin/app/korvane"
host="$bin/tools/host/korvane-host"
for program in "$camsim" "$station" "$host"; do
    [ -x "$program" ] || { echo "soak: $program is missing; build the default preset first" >&2; exit 2; }
done
for tool in Xvfb xdotool dbus-run-session timeout awk; do
    command -v "$tool" >/dev/null || { echo "soak: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

# A private session bus for everything below: the script runs itself again inside one.
if [ -z "${KORVANE_SOAK_BUS:-}" ]; then
    export KORVANE_SOAK_BUS=1
    args=(--minutes "$minutes" --sample "$sample" --capture-every "$capture_every"
          --move-every "$move_every" --drop-every "$drop_every" --bin "$bin")
    [ -n "$warm_up" ] && args+=(--warm-up "$warm_up")
    [ "$keep" -eq 1 ] && args+=(--keep)
    exec dbus-run-session -- "$0" "${args[@]}"
fi

duration=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
[ "$duration" -ge 1 ] || { echo "soak: --minutes must come to at least a second" >&2; exit 2; }
# The warm-up: a minute, or a quarter of a short run.
[ -n "$warm_up" ] || warm_up=$(awk -v d="$duration" 'BEGIN { w = d / 4; printf "%d", (w > 60 ? 60 : w) }')

# shellcheck source-path=SCRIPTDIR source=../testsupport/e2e.sh
source "$root/testsupport/e2e.sh"
# A soak that cannot run ends with 2; --keep leaves its folder.
E2E_FAIL_STATUS=2
[ "$keep" -eq 1 ] && E2E_KEEP_WORK=1
e2e_begin soak
trap 'exit 2' INT TERM
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# A virtual display on a number the server finds free.
e2e_display 1280x800x24 || fail "soak: Xvfb did not start"
start_camsim

# The zoom presets the head is moved between; "Preview Capture" at No, so that every capture is
# handed to the host at once instead of waiting for review.
write_settings <<'EOF'
"ZoomPreset1"=dword:00000000
"ZoomPreset2"=dword:00001b58
"ZoomPreset3"=dword:00003a98
"PreviewCapture"=dword:00000000
EOF

start_station station
wait_picture 1 20

# The station's own windows at the start; any other window of that name later is a message box.
main_windows=" $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | tr '\n' ' ' || true)"

# The registered host takes the soak's requests through a named pipe: while the station has a
# host, it takes requests from that host alone.
mkdir -p "$work/stills"
mkfifo "$work/requests"
"$host" --register --save-stills "$work/stills" --requests "$work/requests" \
    --timeout $((duration + 120)) >"$work/host.out" 2>"$work/host.err" &
listener=$!
pids+=("$listener")
exec {requests}<>"$work/requests"
answers=0
sleep 1

clk=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$station_pid/stat" 2>/dev/null || echo 0; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$station_pid/status" 2>/dev/null || echo 0; }
fd_count() { find "/proc/$station_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
# What the descriptors are, one a line, sorted: files by path, sockets and pipes by kind only.
fd_kinds() {
    find "/proc/$station_pid/fd" -mindepth 1 -maxdepth 1 -exec readlink {} \; 2>/dev/null |
        sed 's/^\(socket\|pipe\):\[[0-9]*\]$/\1/' | sort
}
# Closes the message boxes the station has open (Return presses their OK); counts them.
boxes=0
close_boxes() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
        case "$main_windows" in *" $w "*) continue ;; esac
        xdotool windowfocus --sync "$w" key Return 2>/dev/null && boxes=$((boxes + 1))
    done
}
count() {
    local c
    c=$(grep -c -- "$1" "$2" 2>/dev/null) || true
    echo "${c:-0}"
}
# Sends one request through the registered host and waits up to 30 s for its answer; status 0
# when it was done.
request() {
    answers=$((answers + 1))
    echo "$1" >&"$requests"
    for _ in $(seq 600); do
        [ "$(count '^\(done\|failed\) ' "$work/host.out")" -ge "$answers" ] && break
        sleep 0.05
    done
    grep '^\(done\|failed\) ' "$work/host.out" | sed -n "${answers}p" | grep -q '^done '
}

captures=0
refused=0
moves=0
drops=0
presets=(1208 1209 1207)
samples="$work/samples.txt"
: >"$samples"
printf '%7s %10s %5s %6s %9s %8s %6s %6s %6s %8s\n' t_s rss_kib fds cpu_% captures refused 1324 saved drops frames
start=$(date +%s.%N)
elapsed() { awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }'; }
due() { awk -v e="$1" -v t="$2" 'BEGIN { exit !(e >= t) }'; }
next_sample=0
next_capture=$capture_every
next_move=$move_every
next_drop=$drop_every
last_ticks=$(cpu_ticks)
last_time=0
while :; do
    now=$(elapsed)
    due "$now" "$duration" && break
    kill -0 "$station_pid" 2>/dev/null || { echo "soak: the station ended during the soak" >&2; break; }
    if due "$now" "$next_capture"; then
        if request "command 1023"; then
            captures=$((captures + 1))
        else
            refused=$((refused + 1))
        fi
        next_capture=$(awk -v a="$next_capture" -v b="$capture_every" 'BEGIN { print a + b }')
    fi
    if due "$now" "$next_move"; then
        request "command ${presets[moves % 3]}" || true
        moves=$((moves + 1))
        next_move=$(awk -v a="$next_move" -v b="$move_every" 'BEGIN { print a + b }')
    fi
    if due "$now" "$next_drop"; then
        # The request log's length at the drop: the camera is back when an open and a frame
        # follow it.
        wc -l <"$log" >>"$work/drops.txt"
        kill -USR1 "$camsim_pid" 2>/dev/null || true
        drops=$((drops + 1))
        next_drop=$(awk -v a="$next_drop" -v b="$drop_every" 'BEGIN { print a + b }')
    fi
    if due "$now" "$next_sample"; then
        close_boxes
        ticks=$(cpu_ticks)
        cpu=$(awk -v d=$((ticks - last_ticks)) -v c="$clk" -v a="$now" -v b="$last_time" \
            'BEGIN { t = a - b; printf "%.1f", (t > 0 ? 100 * d / c / t : 0) }')
        last_ticks=$ticks
        last_time=$now
        row=$(printf '%7s %10s %5s %6s %9s %8s %6s %6s %6s %8s' "$now" "$(rss_kib)" "$(fd_count)" "$cpu" \
            "$captures" "$refused" "$(count 'notify 1324' "$work/host.out")" \
            "$(count '^saved ' "$work/host.out")" "$drops" "$(count '"op":"frame"' "$log")")
        echo "$row" | tee -a "$samples"
        if due "$now" "$warm_up" && [ ! -e "$work/fds-warm.txt" ]; then
            fd_kinds >"$work/fds-warm.txt"
        fi
        next_sample=$(awk -v a="$next_sample" -v b="$sample" 'BEGIN { print a + b }')
    fi
    sleep 0.2
done
station_alive=0
kill -0 "$station_pid" 2>/dev/null && station_alive=1
fd_kinds >"$work/fds-end.txt"
# Descriptors open at the end that were not after the warm-up: the system's read-only data
# files opened once on first use, and anything else.
opened_once=$(comm -13 "$work/fds-warm.txt" "$work/fds-end.txt" 2>/dev/null | grep '^/usr/' | tr '\n' ' ' || true)
once=0
[ -n "$opened_once" ] && once=$(echo "$opened_once" | wc -w)

# Close the station through its host interface; the listener ends with its 1325.
if [ "$station_alive" -eq 1 ]; then
    timeout 60 "$host" --close >"$work/close.out" 2>&1 || echo "soak: closing the station failed" >&2
fi
for _ in $(seq 100); do kill -0 "$listener" 2>/dev/null || break; sleep 0.1; done
sleep 0.5

# Did the camera come back after each drop? An open, then a delivered frame, after the drop.
resumed=0
if [ -s "$work/drops.txt" ]; then
    while read -r line; do
        if awk -v from="$line" 'NR > from && /"op":"open"/ { opened = 1 }
                                NR > from && opened && /"op":"frame"/ && /"ok":true/ { found = 1; exit }
                                END { exit !found }' "$log"; then
            resumed=$((resumed + 1))
        fi
    done <"$work/drops.txt"
fi

notified=$(count 'notify 1324' "$work/host.out")
saved_lines=$(count '^saved ' "$work/host.out")
saved_files=$(find "$work/stills" -type f -name 'still-*.png' -size +0 | wc -l)
# Medians of the first three samples after the warm-up and of the last three.
summary=$(awk -v w="$warm_up" '
    function median3(a, b, c) { return (a > b) ? ((b > c) ? b : ((a > c) ? c : a)) : ((a > c) ? a : ((b > c) ? c : b)) }
    $1 + 0 >= w { n++; rss[n] = $2; fd[n] = $3; cpu += $4; if ($3 > fdmax || n == 1) fdmax = $3; if ($3 < fdmin || n == 1) fdmin = $3 }
    END {
        if (n < 6) { print "short"; exit }
        r0 = median3(rss[1], rss[2], rss[3]); r1 = median3(rss[n-2], rss[n-1], rss[n])
        f0 = median3(fd[1], fd[2], fd[3]); f1 = median3(fd[n-2], fd[n-1], fd[n])
        printf "%d %d %d %d %d %d %.1f %d\n", r0, r1, f0, f1, fdmin, fdmax, cpu / n, n
    }' "$samples")
echo
echo "Run: ${duration} s, warm-up ${warm_up} s, sampled every ${sample} s; captures asked ${captures}" \
     "(+${refused} refused), moves ${moves}, camera drops ${drops} (video back after ${resumed})," \
     "message boxes closed ${boxes}"
verdict=0
if [ "$summary" = short ]; then
    echo "VERDICT: too few samples after the warm-up to judge (run longer)"
    exit 1
fi
read -r r0 r1 f0 f1 fdmin fdmax cpu_mean n <<<"$summary"
growth=$((r1 - r0))
if [ "$growth" -lt 1024 ]; then
    echo "memory:  PASS  ${r0} KiB after the warm-up, ${r1} KiB at the end: ${growth} KiB growth (limit 1024)"
else
    echo "memory:  FAIL  ${r0} KiB after the warm-up, ${r1} KiB at the end: ${growth} KiB growth (limit 1024)"
    verdict=1
fi
if [ "$f0" -eq "$f1" ]; then
    echo "fds:     PASS  ${f0} after the warm-up, ${f1} at the end (between ${fdmin} and ${fdmax})"
elif [ "$f1" -gt "$f0" ] && [ $((f1 - f0)) -le "$once" ]; then
    echo "fds:     PASS  ${f0} after the warm-up, ${f1} at the end (between ${fdmin} and ${fdmax});" \
         "opened once on first use: ${opened_once}"
else
    echo "fds:     FAIL  ${f0} after the warm-up, ${f1} at the end (between ${fdmin} and ${fdmax})"
    verdict=1
fi
if [ "$notified" -eq 0 ]; then
    echo "stills:  n/a   no 1324 arrived (captures asked ${captures}, refused ${refused}); not counted"
elif [ "$saved_lines" -eq "$notified" ] && [ "$saved_files" -eq "$notified" ]; then
    echo "stills:  PASS  ${notified} notifications 1324, ${saved_files} saved stills"
else
    echo "stills:  FAIL  ${notified} notifications 1324, ${saved_lines} reported saved, ${saved_files} files"
    grep -v '^notify\|^saved' "$work/host.err" | tail -5 >&2 || true
    verdict=1
fi
echo "cpu:     mean ${cpu_mean}% of a core over ${n} samples after the warm-up"
[ "$station_alive" -eq 1 ] || { echo "station: FAIL  it ended before the soak did"; verdict=1; }
if [ "$verdict" -eq 0 ]; then echo "VERDICT: PASS"; else echo "VERDICT: FAIL"; fi
exit "$verdict"

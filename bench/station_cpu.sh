#!/usr/bin/env bash
# The station's CPU and resident size while it previews the simulated camera on a virtual display,
# for one or more builds side by side in the same run: each build's korvane-camsim (at --fps) and
# korvane on a virtual display of their own, all started together, then sampled over the same
# seconds. Optionally a sampling profile of each station (perf record -g) split by where its time
# goes.
#
# Beside them runs a peer, the leanest pipeline a Linux user could show the same frames with:
# GStreamer's `multifilesrc ! jpegdec ! videoconvert ! ximagesink`, paced at --fps, on frames the
# simulator served (written first by bench/korvane-bench-frames from a simulator of the first
# build, as its own JPEG stream for the station's live settings), on a virtual display of its
# own. Its CPU is measured over the same seconds and each station's is printed as a ratio of it.
# --no-peer leaves it out. The peer needs gst-launch-1.0 with the base, good and X plugins (the
# set-up script installs them for the benchmarks).
#
#   bench/station_cpu.sh [--seconds S] [--fps N] [--settle S] [--perf] [--allocations]
#                        [--steps] [--no-peer] [--no-pin] LABEL=BIN_DIR ...
#
# On a machine of two or more processors the programs measured (each station and the peer) run
# on the first and everything serving them (the virtual displays, the simulators, the bus
# daemons) on the second, so that every program shares its processor, and reaches its display
# across processors, in the same way: unpinned, the scheduler places each differently from run to
# run, and where a program runs beside its own display its copies stay in a shared cache, which
# moved single runs by a third. --no-pin leaves the placement to the scheduler.
#
# --allocations counts each station's calls of malloc and mmap during the sample (perf stat on
# the uprobe probe_libc:malloc, made once as root with
# `perf probe -x /lib/x86_64-linux-gnu/libc.so.6 malloc`) and prints them per frame.
#
# --steps then takes each station through its first still (korvane-host --command 1023 on the
# station's own session bus, which runs the portrait check; then "Don't Save") and its first face
# search (F, 1502) and prints its resident size (VmRSS, and of it anonymous and file-backed
# memory; and the proportional size Pss of smaps_rollup) at start, after the still and after F.
#
# BIN_DIR holds app/korvane and sim/daemon/korvane-camsim, and for --steps tools/host/korvane-host
# (a build directory, or a copy with the same layout); the peer's frame writer is taken from the
# first BIN_DIR that has bench/korvane-bench-frames, else from this tree's build/default. Prints,
# per build: CPU as a share of one core, resident size (VmRSS) at the end, the frames the camera
# served during the sample and the ratio to the peer's CPU, then the largest parts of each
# resident size by mapping.
set -euo pipefail

seconds=20
fps=30
settle=5
perf=0
allocations=0
steps=0
peer=1
pin=1
builds=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --fps) fps=$2; shift 2 ;;
        --settle) settle=$2; shift 2 ;;
        --perf) perf=1; shift ;;
        --allocations) allocations=1; shift ;;
        --steps) steps=1; shift ;;
        --no-peer) peer=0; shift ;;
        --no-pin) pin=0; shift ;;
        -h | --help) sed -n '2,34p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *=*) builds+=("$1"); shift ;;
        *) echo "station_cpu: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
[ ${#builds[@]} -gt 0 ] || { echo "station_cpu: name at least one LABEL=BIN_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/virtual_display.sh
source "$root/scripts/virtual_display.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-cpu.XXXXXX")
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2>/dev/null || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# "${on_first[@]}" PROGRAM / "${on_second[@]}" PROGRAM: runs a program on the processor of the
# programs measured, or of those serving them (see above); without pinning, as it is. taskset
# runs the program in its own process, so $! is the program's and the clean-up stops it.
[ "$(nproc)" -ge 2 ] || pin=0
on_first=()
on_second=()
if [ "$pin" -eq 1 ]; then
    on_first=(taskset -c 0)
    on_second=(taskset -c 1)
fi
# Moves a running process (every thread) to the serving processor.
serve_from_second() { [ "$pin" -eq 0 ] || taskset -a -p -c 1 "$1" >/dev/null; }

labels=()
stations=()
logs=()
for build in "${builds[@]}"; do
    label=${build%%=*}
    bin=${build#*=}
    dir="$work/$label"
    mkdir -p "$dir/devices" "$dir/config"
    for program in "$bin/app/korvane" "$bin/sim/daemon/korvane-camsim"; do
        [ -x "$program" ] || { echo "station_cpu: $program is missing" >&2; exit 2; }
    done
    start_virtual_display "$dir" 1280x800x24 || { echo "station_cpu: Xvfb did not start" >&2; exit 2; }
    serve_from_second "$VIRTUAL_DISPLAY_PID"
    pids+=("$VIRTUAL_DISPLAY_PID")
    KORVANE_DEVICE_DIR="$dir/devices" "${on_second[@]}" "$bin/sim/daemon/korvane-camsim" --fps "$fps" \
        --device-dir "$dir/devices" --log "$dir/camsim.log" >"$dir/camsim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q serving "$dir/camsim.out" 2>/dev/null && break; sleep 0.1; done
    grep -q serving "$dir/camsim.out" || { cat "$dir/camsim.out" >&2; exit 2; }
    KORVANE_DEVICE_DIR="$dir/devices" XDG_CONFIG_HOME="$dir/config" \
        "${on_second[@]}" dbus-run-session -- "${on_first[@]}" "$bin/app/korvane" >"$dir/korvane.out" 2>&1 &
    pids+=($!)
    labels+=("$label")
    logs+=("$dir/camsim.log")
done

# The peer: the simulator's own frames, written once by a simulator of the first build, then shown
# by GStreamer at the same rate on a display of its own.
peer_pid=""
if [ "$peer" -eq 1 ]; then
    command -v gst-launch-1.0 >/dev/null ||
        { echo "station_cpu: gst-launch-1.0 is missing (scripts/install-deps.sh installs it), or use --no-peer" >&2; exit 2; }
    writer=""
    for build in "${builds[@]}"; do
        [ -x "${build#*=}/bench/korvane-bench-frames" ] && { writer="${build#*=}/bench/korvane-bench-frames"; break; }
    done
    [ -n "$writer" ] || writer="$root/build/default/bench/korvane-bench-frames"
    [ -x "$writer" ] || { echo "station_cpu: $writer is missing (build korvane-bench-frames), or use --no-peer" >&2; exit 2; }
    dir="$work/peer"
    mkdir -p "$dir/devices" "$dir/frames"
    first=${builds[0]#*=}
    "$first/sim/daemon/korvane-camsim" --fps "$fps" --device-dir "$dir/devices" >"$dir/camsim.out" 2>&1 &
    writer_camsim=$!
    for _ in $(seq 100); do grep -q serving "$dir/camsim.out" 2>/dev/null && break; sleep 0.1; done
    # Two seconds of frames, shown over and over.
    KORVANE_DEVICE_DIR="$dir/devices" "$writer" "$dir/frames" "$((2 * fps))" ||
        { kill "$writer_camsim"; echo "station_cpu: the peer's frames could not be written" >&2; exit 2; }
    kill "$writer_camsim"; wait "$writer_camsim" 2>/dev/null || true
    start_virtual_display "$dir" 1280x800x24 || { echo "station_cpu: Xvfb did not start" >&2; exit 2; }
    serve_from_second "$VIRTUAL_DISPLAY_PID"
    pids+=("$VIRTUAL_DISPLAY_PID")
    "${on_first[@]}" gst-launch-1.0 -q multifilesrc location="$dir/frames/frame%04d.jpg" loop=true \
        caps="image/jpeg,width=640,height=480,framerate=$fps/1" ! jpegdec ! videoconvert ! \
        ximagesink >"$dir/gst.out" 2>&1 &
    peer_pid=$!
    pids+=("$peer_pid")
fi

# The stations' own processes (dbus-run-session's child named korvane).
for i in "${!labels[@]}"; do
    dir="$work/${labels[$i]}"
    pid=""
    for _ in $(seq 200); do
        if grep -q '"op":"frame"' "${logs[$i]}" 2>/dev/null; then
            for p in $(pgrep -x korvane || true); do
                if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$dir/config"; then
                    pid=$p
                fi
            done
            [ -n "$pid" ] && break
        fi
        sleep 0.1
    done
    [ -n "$pid" ] || { cat "$dir/korvane.out" >&2; echo "station_cpu: ${labels[$i]} shows no picture" >&2; exit 2; }
    stations+=("$pid")
done
sleep "$settle"

# CPU time in nanoseconds of every thread of a process, from the scheduler's own accounting
# (schedstat's time on a processor), which is exact; the user and system times of /proc/PID/stat
# are charged a whole clock tick to whichever thread runs at the tick, and a program that wakes
# 30 times a second in short bursts beats against the 100 Hz tick, which skews them by tens of
# percent from one run to the next.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }
frames() { grep -c '"op":"frame"' "$1" 2>/dev/null || echo 0; }
declare -a t0 f0 f1s
if [ -n "$peer_pid" ]; then
    kill -0 "$peer_pid" 2>/dev/null || { cat "$work/peer/gst.out" >&2; echo "station_cpu: the GStreamer peer stopped" >&2; exit 2; }
    peer_t0=$(ticks "$peer_pid")
fi
for i in "${!labels[@]}"; do
    t0[$i]=$(ticks "${stations[$i]}")
    f0[$i]=$(frames "${logs[$i]}")
done
start=$(date +%s.%N)
perf_pids=()
if [ "$perf" -eq 1 ]; then
    for i in "${!labels[@]}"; do
        perf record -g -F 999 -p "${stations[$i]}" -o "$work/${labels[$i]}.perf" \
            -- sleep "$seconds" >/dev/null 2>&1 &
        perf_pids+=($!)
    done
fi
stat_pids=()
if [ "$allocations" -eq 1 ]; then
    for i in "${!labels[@]}"; do
        perf stat -x, -e probe_libc:malloc,syscalls:sys_enter_mmap -p "${stations[$i]}" \
            -o "$work/${labels[$i]}.stat" -- sleep "$seconds" >/dev/null 2>&1 &
        stat_pids+=($!)
    done
fi
sleep "$seconds"
end=$(date +%s.%N)
clk=1000000000  # ticks() counts nanoseconds
peer_cpu=""
peer_rss=""
if [ -n "$peer_pid" ]; then
    kill -0 "$peer_pid" 2>/dev/null || { cat "$work/peer/gst.out" >&2; echo "station_cpu: the GStreamer peer stopped" >&2; exit 2; }
    peer_t1=$(ticks "$peer_pid")
    peer_rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$peer_pid/status")
    peer_cpu=$(awk -v a="$peer_t0" -v b="$peer_t1" -v s="$start" -v e="$end" -v c="$clk" \
        'BEGIN { printf "%.4f", 100 * (b - a) / c / (e - s) }')
fi
printf '%-12s %10s %10s %12s %16s\n' build "cpu_%core" "rss_MB" "frames/s" "cpu/gstreamer"
for i in "${!labels[@]}"; do
    t1=$(ticks "${stations[$i]}")
    f1=$(frames "${logs[$i]}")
    f1s[$i]=$f1
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/${stations[$i]}/status")
    awk -v l="${labels[$i]}" -v a="${t0[$i]}" -v b="$t1" -v s="$start" -v e="$end" -v c="$clk" \
        -v r="$rss" -v fa="${f0[$i]}" -v fb="$f1" -v p="$peer_cpu" \
        'BEGIN { d = e - s; cpu = 100 * (b - a) / c / d
                 ratio = (p == "" ? "-" : (p > 0 ? sprintf("%.2f", cpu / p) : "inf"))
                 printf "%-12s %10.2f %10.1f %12.1f %16s\n", l, cpu, r / 1024, (fb - fa) / d, ratio }'
done
if [ -n "$peer_pid" ]; then
    awk -v p="$peer_cpu" -v r="$peer_rss" -v f="$fps" \
        'BEGIN { printf "%-12s %10.2f %10.1f %12s %16s\n", "gstreamer", p, r / 1024, "(" f " paced)", "1.00" }'
fi
for p in "${stat_pids[@]}"; do wait "$p" 2>/dev/null || true; done
if [ "$allocations" -eq 1 ]; then
    printf '%-12s %14s %14s\n' build "malloc/frame" "mmap/frame"
    for i in "${!labels[@]}"; do
        awk -F, -v l="${labels[$i]}" -v n="$((f1s[$i] - f0[$i]))" '
            /probe_libc:malloc/ { m = $1 } /sys_enter_mmap/ { p = $1 }
            END { if (n < 1) n = 1; printf "%-12s %14.1f %14.2f\n", l, m / n, p / n }' \
            "$work/${labels[$i]}.stat"
    done
fi
# What the resident size holds: the largest mappings (anonymous memory, the heap, libraries);
# awk rather than head takes the first lines, so that sort never writes into a closed pipe.
for i in "${!labels[@]}"; do
    echo "== ${labels[$i]}: resident MB by mapping (largest) =="
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]") }
         /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) printf "%8.1f  %s\n", rss[n] / 1024, n }' \
        "/proc/${stations[$i]}/smaps" | sort -rn | awk 'NR <= 12'
done
# The first still and the first face search, each station in turn, through its own session bus.
if [ "$steps" -eq 1 ]; then
    # VmRSS with its anonymous and file-backed parts, and the proportional size (smaps_rollup's
    # Pss: each shared page divided among the processes that map it).
    resident() {
        awk '/^VmRSS:/ { v = $2 } /^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 }
             /^Pss:/ { p = $2 }
             END { printf "%5.1f (%4.1f anon, %4.1f file; Pss %4.1f)", v / 1024, a / 1024, f / 1024, p / 1024 }' \
            "/proc/$1/status" "/proc/$1/smaps_rollup"
    }
    declare -a at_start after_still after_face
    for i in "${!labels[@]}"; do
        pid=${stations[$i]}
        host=${builds[$i]#*=}/tools/host/korvane-host
        [ -x "$host" ] || { echo "station_cpu: $host is missing" >&2; exit 2; }
        bus=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
        at_start[$i]=$(resident "$pid")
        DBUS_SESSION_BUS_ADDRESS=$bus "$host" --command 1023 >/dev/null
        for _ in $(seq 100); do
            DBUS_SESSION_BUS_ADDRESS=$bus "$host" --quality 2>/dev/null | grep -q '^overall ' && break
            sleep 0.1
        done
        sleep 1
        after_still[$i]=$(resident "$pid")
        DBUS_SESSION_BUS_ADDRESS=$bus "$host" --command 1028 --command 1502 >/dev/null
        sleep 3
        after_face[$i]=$(resident "$pid")
    done
    printf '%-8s %-40s %-40s %-40s\n' build "MB at start" "MB after the still" "MB after F"
    for i in "${!labels[@]}"; do
        printf '%-8s %-40s %-40s %-40s\n' "${labels[$i]}" "${at_start[$i]}" "${after_still[$i]}" "${after_face[$i]}"
    done
fi
for p in "${perf_pids[@]}"; do wait "$p" 2>/dev/null || true; done
if [ "$perf" -eq 1 ]; then
    # awk rather than head takes the first lines: a reader that stops early would end perf report
    # with a broken pipe, and the script with it.
    for i in "${!labels[@]}"; do
        echo
        echo "== ${labels[$i]}: share of samples by shared object =="
        perf report -i "$work/${labels[$i]}.perf" --no-children -g none --sort dso --stdio 2>/dev/null |
            grep -v '^#' | grep -v '^$' | awk 'NR <= 15'
        echo "== ${labels[$i]}: share of samples by thread =="
        perf report -i "$work/${labels[$i]}.perf" --no-children -g none --sort comm --stdio 2>/dev/null |
            grep -v '^#' | grep -v '^$' | awk 'NR <= 8'
        echo "== ${labels[$i]}: top symbols =="
        perf report -i "$work/${labels[$i]}.perf" --no-children -g none --sort comm,dso,sym --stdio 2>/dev/null |
            grep -v '^#' | grep -E '^ +[0-9]' | awk 'NR <= 25'
    done
    echo "(profiles kept in $work)"
    trap - EXIT
    cleanup
fi

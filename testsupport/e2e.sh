# Shared by the end-to-end test scripts, run.sh, the screenshot and the soak, which run the
# programs as real processes. Source it, then call e2e_begin:
#
#   e2e_begin NAME [CAMSIM STATION [HOST]]
#                            $work (a new folder, removed at exit), $log (the simulator's
#                            request log in it), pids=() (every process listed there is stopped
#                            at exit, last started first); KORVANE_DEVICE_DIR and XDG_CONFIG_HOME
#                            point into $work. A test script passes on the programs CTest gave
#                            it ("$@"): they become $camsim, $station and $host.
#   e2e_private_home         HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR (mode 0700) of the test's
#                            own, made in $work.
#   E2E_TALLY=NAME           a failure also prints "NAME: 0 passed, 1 failed".
#   E2E_FAIL_STATUS=N        the exit status of a failure (1 unless set).
#   E2E_KEEP_WORK=1          $work is kept at exit (and named) instead of removed.
#   KEEP_SHOTS=DIR           the PNG files in $work are copied there at exit.
#   fail TEXT                says FAIL: TEXT, shows the end of every $work/*.out, exits 1 (or
#                            $E2E_FAIL_STATUS).
#   need_tools TOOL...       exits 77 (skipped) with a message when a tool is not installed.
#   start_camsim [ARG...]    the camera's daemon ($camsim: korvane-camsim, or korvane-uvc with
#                            its own arguments) on $KORVANE_DEVICE_DIR logging to $log, its
#                            output in $work/camsim.out; sets camsim_pid; fails unless it serves
#                            within 10 s.
#   write_settings [FILE]    a settings file (by default the station's, under $XDG_CONFIG_HOME)
#                            holding the "Name"=value lines read from standard input.
#   start_station NAME [ARG...]
#                            korvane ($station) with the arguments, its output in
#                            $work/NAME.out; sets station_pid.
#   wait_picture [FRAMES] [SECONDS]
#                            waits until the request log holds FRAMES frame reads (1 and 20 s
#                            unless given): the live picture shows. Fails if the station
#                            ($station_pid) ends first or the frames never come.
#   station_window           the station's main window on the display, in $window; fails if
#                            none shows.
#   log_count PATTERN        how many lines of $log match PATTERN (grep).
#   log_has PATTERN COUNT SECONDS
#                            waits until COUNT lines match; status 1 if they never do.
#   wait_log PATTERN [COUNT] [SECONDS]
#                            the same (1 line, 20 s unless given), failing the test otherwise.
#   wait_for CONDITION TEXT  waits up to 20 s for the shell condition; fails with TEXT if not.
#   wait_end PID [SECONDS]   waits for a process to end (20 s unless given) and returns its exit
#                            status; fails the test if it is still running.
#   e2e_display GEOMETRY     a virtual X display of our own (DISPLAY exported, the server in
#                            pids); status 1 if none could be started.
#   need_display GEOMETRY    e2e_display, or exits 77 (skipped) when no server could be started.
#   start_host [ARG...]      a registered korvane-host ($host) that takes further requests from
#                            a named pipe (--requests), with the extra arguments; its output in
#                            $work/host.out; sets host_pid. The station takes requests only from
#                            its registered host, so scripts send theirs through this one.
#   host_request LINE [SECONDS]
#                            sends one request (show, hide, close, command ID) through that
#                            host and waits for its answer (30 s unless given): status 0 when it
#                            was done, 1 when it failed or no answer came.
# shellcheck shell=bash

e2e_begin() {
    if [ $# -ge 3 ]; then
        camsim=$2
        station=$3
        host=${4-}
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-$1.XXXXXX")
    export KORVANE_DEVICE_DIR="$work/devices"
    export XDG_CONFIG_HOME="$work/config"
    log="$work/camsim.log"
    pids=()
    trap e2e_cleanup EXIT
}

e2e_private_home() {
    export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME"
    [ -d "$XDG_RUNTIME_DIR" ] || mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# Asks every process to end, gives them two seconds, then kills what is left.
e2e_cleanup() {
    local i pid alive
    set +e  # scripts that run with errexit: a process already gone must not end the cleanup
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for _ in $(seq 40); do
        alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.05
    done
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${KEEP_SHOTS:-}" ] && cp "$work"/*.png "$KEEP_SHOTS"/ 2>/dev/null
    if [ -n "${E2E_KEEP_WORK:-}" ]; then
        echo "kept $work"
    else
        rm -rf "$work"
    fi
}

fail() {
    local f
    echo "FAIL: $*" >&2
    for f in "$work"/*.out; do
        [ -e "$f" ] || continue
        echo "--- $f" >&2
        tail -40 "$f" >&2
    done
    [ -n "${E2E_TALLY:-}" ] && echo "$E2E_TALLY: 0 passed, 1 failed"
    exit "${E2E_FAIL_STATUS:-1}"
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "SKIP: $tool is not installed" >&2
            exit 77
        }
    done
}

# shellcheck disable=SC2120 # the simulator options are optional
start_camsim() {
    : >"$work/camsim.out"
    "$camsim" --device-dir "$KORVANE_DEVICE_DIR" --log "$log" "$@" >"$work/camsim.out" 2>&1 &
    camsim_pid=$!
    pids+=("$camsim_pid")
    for _ in $(seq 200); do
        grep -q serving "$work/camsim.out" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "$(basename "$camsim") did not start"
}

write_settings() {
    local file=${1:-$XDG_CONFIG_HOME/Korvane/Korvane.reg}
    mkdir -p "$(dirname "$file")"
    {
        printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Korvane]\n'
        cat
    } >"$file"
}

start_station() {
    local name=$1
    shift
    "$station" "$@" >"$work/$name.out" 2>&1 &
    station_pid=$!
    pids+=("$station_pid")
}

wait_picture() {
    local count=${1:-1} seconds=${2:-20}
    for _ in $(seq $((seconds * 20))); do
        [ "$(log_count '"op":"frame"')" -ge "$count" ] 2>/dev/null && return 0
        kill -0 "$station_pid" 2>/dev/null || fail "korvane ended before its picture showed"
        sleep 0.05
    done
    fail "the station shows no picture"
}

station_window() {
    window=$(xdotool search --sync --onlyvisible --name '^Korvane$' | head -1)
    [ -n "$window" ] || fail "no station window"
}

log_count() {
    grep -c -- "$1" "$log" 2>/dev/null
}

log_has() {
    local pattern=$1 count=$2 seconds=$3
    for _ in $(seq $((seconds * 20))); do
        [ "$(log_count "$pattern")" -ge "$count" ] && return 0
        sleep 0.05
    done
    return 1
}

wait_log() {
    local pattern=$1 count=${2:-1} seconds=${3:-20}
    log_has "$pattern" "$count" "$seconds" ||
        fail "the request log never had $count lines like $pattern"
}

wait_for() {
    for _ in $(seq 400); do
        eval "$1" && return 0
        sleep 0.05
    done
    fail "$2"
}

wait_end() {
    local pid=$1 seconds=${2:-20}
    for _ in $(seq $((seconds * 20))); do
        kill -0 "$pid" 2>/dev/null || {
            wait "$pid"
            return $?
        }
        sleep 0.05
    done
    fail "process $pid did not end"
}

e2e_display() {
    # shellcheck source=../scripts/virtual_display.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../scripts/virtual_display.sh"
    start_virtual_display "$work" "$1" || return 1
    pids+=("$VIRTUAL_DISPLAY_PID")
}

need_display() {
    e2e_display "$1" || {
        echo "SKIP: no X server could be started" >&2
        exit 77
    }
}

start_host() {
    mkfifo -m 600 "$work/requests"
    "$host" --register --requests "$work/requests" "$@" >"$work/host.out" 2>&1 &
    host_pid=$!
    pids+=("$host_pid")
    exec {host_requests}<>"$work/requests"
    host_answers=0
}

host_request() {
    local line=$1 seconds=${2:-30}
    host_answers=$((host_answers + 1))
    echo "$line" >&"$host_requests"
    for _ in $(seq $((seconds * 20))); do
        [ "$(grep -c '^\(done\|failed\) ' "$work/host.out")" -ge "$host_answers" ] && break
        sleep 0.05
    done
    grep '^\(done\|failed\) ' "$work/host.out" | sed -n "${host_answers}p" | grep -q "^done $line\$"
}

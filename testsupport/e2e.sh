# Shared by the end-to-end test scripts, which run the programs as real processes. Source it,
# then call e2e_begin:
#
#   e2e_begin NAME           $work (a new folder, removed at exit), $log (the simulator's
#                            request log in it), pids=() (every process listed there is stopped
#                            at exit, last started first); KORVANE_DEVICE_DIR and XDG_CONFIG_HOME
#                            point into $work.
#   E2E_TALLY=NAME           a failure also prints "NAME: 0 passed, 1 failed".
#   KEEP_SHOTS=DIR           the PNG files in $work are copied there at exit.
#   fail TEXT                says FAIL: TEXT, shows the end of every $work/*.out, exits 1.
#   start_camsim [ARG...]    korvane-camsim ($camsim) on $KORVANE_DEVICE_DIR logging to $log,
#                            its output in $work/camsim.out; sets camsim_pid; fails unless it
#                            serves within 5 s.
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
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-$1.XXXXXX")
    export KORVANE_DEVICE_DIR="$work/devices"
    export XDG_CONFIG_HOME="$work/config"
    log="$work/camsim.log"
    pids=()
    trap e2e_cleanup EXIT
}

# Asks every process to end, gives them two seconds, then kills what is left.
e2e_cleanup() {
    local i pid alive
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
    rm -rf "$work"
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
    exit 1
}

# shellcheck disable=SC2120 # the simulator options are optional
start_camsim() {
    "$camsim" --device-dir "$KORVANE_DEVICE_DIR" --log "$log" "$@" >"$work/camsim.out" 2>&1 &
    camsim_pid=$!
    pids+=("$camsim_pid")
    for _ in $(seq 100); do
        grep -q serving "$work/camsim.out" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "korvane-camsim did not start"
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

start_host() {
    mkfifo "$work/requests"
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

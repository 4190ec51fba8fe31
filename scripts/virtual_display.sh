# Sourced by the scripts and tests that need a virtual X display of their own.
#   start_virtual_display WORKDIR GEOMETRY
# starts Xvfb on a display number that the server itself finds free (-displayfd), so that
# tests running side by side never take the same number; on return DISPLAY names it and
# VIRTUAL_DISPLAY_PID is the server's process. Returns 1 (with Xvfb's output on stderr) when no
# server could be started.
start_virtual_display() {
    local work=$1 geometry=$2 number=$1/display-number
    : >"$number"
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$number" >"$work/xvfb.out" 2>&1 &
    VIRTUAL_DISPLAY_PID=$!
    for _ in $(seq 400); do
        # The server writes its number, ended by a newline, once it accepts connections.
        if [ "$(tail -c 1 "$number" | od -An -c | tr -d ' ')" = '\n' ]; then
            DISPLAY=":$(head -n 1 "$number")"
            export DISPLAY
            return 0
        fi
        kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/xvfb.out" >&2
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null
    return 1
}

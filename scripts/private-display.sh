# Sourced by the scripts that drive the window in a real X server.
#
# start_private_display DIR [LOG]: starts an X server of the caller's own
# (Xvfb) on a display nobody uses, its number written to DIR/display, its
# messages to LOG; exports DISPLAY and sets xvfb_pid for the caller to stop it.
# Returns 1 when no display has come up within 20 s.
start_private_display() {
    local dir=$1 log=${2:-/dev/null}
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$log" &
    xvfb_pid=$!
    local _
    for _ in $(seq 200); do
        if [ -s "$dir/display" ]; then
            DISPLAY=:$(head -n 1 "$dir/display")
            export DISPLAY
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# stop_window_and_display: stops the window the caller started as app_pid,
# then the X server; either may be unset or already gone.
stop_window_and_display() {
    local pid
    for pid in "${app_pid:-}" "${xvfb_pid:-}"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}

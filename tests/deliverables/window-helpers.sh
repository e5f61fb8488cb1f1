# Shell functions for the standalone application's window checks, on Linux and under Wine.
# Source this file; each function returns non-zero with a message on stdout when it fails.

close_button_from_right=20
close_button_from_top=16

# start_private_xvfb WORK_DIR: an Xvfb on a display it picks itself (-displayfd), so parallel runs
# cannot collide, kept alive between clients (-noreset). Sets xvfb_pid and exports DISPLAY.
start_private_xvfb() {
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$1/display" 2>"$1/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s "$1/display" ]] && break
        sleep 0.1
    done
    [[ -s "$1/display" ]] || { cat "$1/xvfb.log"; echo "Xvfb did not start"; return 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
}

# wait_for_plix_window PID TIMEOUT_S: prints the id of the visible window titled exactly "Plix".
wait_for_plix_window() {
    local pid="$1" timeout_s="$2" window=""
    for _ in $(seq $((timeout_s * 10))); do
        kill -0 "$pid" 2>/dev/null || { echo "application exited before showing a window"; return 1; }
        window=$(xdotool search --onlyvisible --name '^Plix$' 2>/dev/null | head -n1 || true)
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "no visible window named Plix within ${timeout_s}s"; return 1; }
    local title
    title=$(xdotool getwindowname "$window")
    [[ "$title" == "Plix" ]] || { echo "window title is '$title', expected 'Plix'"; return 1; }
    echo "$window"
}

# close_with_close_button WINDOW PID TIMEOUT_S: clicks the close button of the title bar that the
# framework draws itself (right end), then waits until the process has ended.
close_with_close_button() {
    local window="$1" pid="$2" timeout_s="$3"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH - close_button_from_right)) $close_button_from_top click 1
    for _ in $(seq $((timeout_s * 10))); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    echo "application still running ${timeout_s}s after its close button was clicked"
    return 1
}

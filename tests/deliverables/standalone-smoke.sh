#!/usr/bin/env bash
# Starts the standalone application on a private Xvfb screen with a temporary home whose settings
# hold a stored result, checks that its window is titled "Plix", closes it with the window's close
# button, and checks that the settings it left hold, under filterState, exactly the blob that the
# processor saves after restoring that result.
#   standalone-smoke.sh /path/to/Plix /path/to/plix_standalone_state
set -euo pipefail
usage="usage: $0 STANDALONE_BINARY STATE_HELPER"
app="${1:?$usage}"
state_helper="${2:?$usage}"
[[ -x "$app" ]] || { echo "FAIL: no program at $app"; exit 1; }
[[ -x "$state_helper" ]] || { echo "FAIL: no state helper at $state_helper"; exit 1; }

window_timeout_s=30
exit_timeout_s=20
close_button_from_right=20
close_button_from_top=16

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill -TERM "$xvfb_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- application output:"; cat "$work/app.log" 2>/dev/null || true
    exit 1
}

# -displayfd lets the server pick a free display, so parallel tests cannot collide; -noreset keeps
# it alive between clients.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"

home="$work/home"
settings="$home/.config/Plix.settings"
mkdir -p "$home"
"$state_helper" seed "$settings" || fail "could not seed the settings"
# Only the temporary home may be written; no configured folder may redirect the settings.
HOME="$home" XDG_CONFIG_HOME="" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq $((window_timeout_s * 10))); do
    kill -0 "$app_pid" 2>/dev/null || fail "application exited before showing a window"
    window=$(xdotool search --onlyvisible --name '^Plix$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || fail "no visible window named Plix within ${window_timeout_s}s"
title=$(xdotool getwindowname "$window")
[[ "$title" == "Plix" ]] || fail "window title is '$title', expected 'Plix'"
echo "ok: window $window titled '$title'"

# The close button saves the processor's state into the settings; Ctrl-C or a signal would not.
# The framework draws its own title bar, close button at the right end (there is no window manager).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - close_button_from_right)) $close_button_from_top click 1
for _ in $(seq $((exit_timeout_s * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "application still running ${exit_timeout_s}s after the close request"
wait "$app_pid" || true
app_pid=""

[[ -f "$settings" ]] || { find "$home" -ls; fail "no settings file at ~/.config/Plix.settings"; }
grep -q 'name="windowX"' "$settings" || fail "the application did not rewrite its settings"
"$state_helper" check "$settings" || fail "filterState is not the restored state"

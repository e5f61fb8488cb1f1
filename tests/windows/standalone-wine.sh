#!/usr/bin/env bash
# Starts the Windows application under Wine on the X display in DISPLAY (the caller's private Xvfb
# and WINEPREFIX), checks that its window is titled "Plix", closes it with the window's close button,
# and checks that it ended and left its settings file with the processor's state.
#   standalone-wine.sh /path/to/Plix.exe
set -euo pipefail
app="${1:?usage: $0 PLIX_EXE}"
[[ -f "$app" ]] || { echo "FAIL: no program at $app"; exit 1; }
: "${DISPLAY:?needs an X display}" "${WINEPREFIX:?needs a Wine prefix}"

window_timeout_s=60
exit_timeout_s=30
close_button_from_right=20
close_button_from_top=16

log=$(mktemp)
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null || true
    rm -f "$log"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- application output:"; cat "$log" 2>/dev/null || true
    exit 1
}

# The framework keeps a Windows application's settings in a folder named after it under %APPDATA%.
settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Plix/Plix.settings"
rm -f "$settings"

wine "$app" >"$log" 2>&1 &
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

# The framework draws its own title bar, with the close button at its right end.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "ok: window is ${WIDTH}x${HEIGHT}"
xdotool mousemove --window "$window" $((WIDTH - close_button_from_right)) $close_button_from_top click 1
for _ in $(seq $((exit_timeout_s * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "application still running ${exit_timeout_s}s after the close button was clicked"
wait "$app_pid" || true
app_pid=""
echo "ok: application quit through its close button"

[[ -f "$settings" ]] || fail "no settings file at $settings"
grep -q 'name="filterState"' "$settings" || fail "the settings file holds no filterState"
echo "ok: settings file Plix.settings written with filterState"

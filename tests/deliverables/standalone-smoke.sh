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

source "$(dirname "$0")/window-helpers.sh"
window_timeout_s=30
exit_timeout_s=20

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

start_private_xvfb "$work" || fail "no X display"

home="$work/home"
settings="$home/.config/Plix.settings"
mkdir -p "$home"
"$state_helper" seed "$settings" || fail "could not seed the settings"
# Only the temporary home may be written; no configured folder may redirect the settings.
HOME="$home" XDG_CONFIG_HOME="" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(wait_for_plix_window "$app_pid" "$window_timeout_s") || fail "$window"
echo "ok: window $window titled 'Plix'"

# The close button saves the processor's state into the settings; Ctrl-C or a signal would not.
# (There is no window manager; the framework draws its own title bar.)
message=$(close_with_close_button "$window" "$app_pid" "$exit_timeout_s") || fail "$message"
wait "$app_pid" || true
app_pid=""

[[ -f "$settings" ]] || { find "$home" -ls; fail "no settings file at ~/.config/Plix.settings"; }
grep -q 'name="windowX"' "$settings" || fail "the application did not rewrite its settings"
"$state_helper" check "$settings" || fail "filterState is not the restored state"

#!/usr/bin/env bash
# Starts the Windows application under Wine on the X display in DISPLAY (the caller's private Xvfb
# and WINEPREFIX) with settings that hold a stored result, checks that its window is titled "Plix",
# closes it with the window's close button, and checks that the settings it left hold, under
# filterState, exactly the blob that the processor saves after restoring that result. The settings
# are seeded and checked by the Linux build's state helper: the file's format is the same.
#   standalone-wine.sh /path/to/Plix.exe /path/to/linux/plix_standalone_state
set -euo pipefail
usage="usage: $0 PLIX_EXE STATE_HELPER"
app="${1:?$usage}"
state_helper="${2:?$usage}"
[[ -f "$app" ]] || { echo "FAIL: no program at $app"; exit 1; }
[[ -x "$state_helper" ]] || { echo "FAIL: no state helper at $state_helper"; exit 1; }
: "${DISPLAY:?needs an X display}" "${WINEPREFIX:?needs a Wine prefix}"

source "$(dirname "$0")/../deliverables/window-helpers.sh"
window_timeout_s=60
exit_timeout_s=30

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
"$state_helper" seed "$settings" || fail "could not seed the settings"

wine "$app" >"$log" 2>&1 &
app_pid=$!

window=$(wait_for_plix_window "$app_pid" "$window_timeout_s") || fail "$window"
echo "ok: window $window titled 'Plix'"

message=$(close_with_close_button "$window" "$app_pid" "$exit_timeout_s") || fail "$message"
wait "$app_pid" || true
app_pid=""
echo "ok: application quit through its close button"

[[ -f "$settings" ]] || fail "no settings file at $settings"
grep -q 'name="windowX"' "$settings" || fail "the application did not rewrite its settings"
"$state_helper" check "$settings" || fail "filterState is not the restored state"
echo "ok: the settings hold the restored state under filterState"

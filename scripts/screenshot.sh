#!/usr/bin/env bash
# Renders docs/screenshot.png: builds the standalone application, makes a short tune in
# C major at 120 BPM with sox, starts the application under Xvfb with a throw-away HOME, loads the
# file through "Load File…" and captures the window once the analysis has finished.
# Needs: cmake, ninja, sox, Xvfb, xdotool, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${PLIX_SCREENSHOT_BUILD:-$root/build}
out=${1:-$root/docs/screenshot.png}

if [[ -z "${PLIX_APP:-}" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target Plix_Standalone -j "$(nproc)"
    PLIX_APP=$(find "$build" -path '*Standalone/Plix' -type f -perm -u+x | head -n 1)
fi
[[ -x "$PLIX_APP" ]] || { echo "standalone application not found" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# --- The music: C - Am - F - G, twice, one plucked four-note chord on every beat over a kick.
music="$work/Demo Song.wav"
chord() { # name notes...
    local name=$1; shift
    local voices=()
    for n in "$@"; do voices+=(pluck "$n"); done
    sox -n -r 44100 -c "$#" -b 16 "$work/$name-voices.wav" synth 0.5 "${voices[@]}"
    sox "$work/$name-voices.wav" "$work/$name.wav" remix - repeat 3
}
chord c C3 E4 G4 C5
chord am A2 E4 A4 C5
chord f F2 F4 A4 C5
chord g G2 D4 G4 B4
sox "$work/c.wav" "$work/am.wav" "$work/f.wav" "$work/g.wav" \
    "$work/c.wav" "$work/am.wav" "$work/f.wav" "$work/g.wav" "$work/chords.wav"
sox -n -r 44100 -c 1 -b 16 "$work/kick.wav" synth 0.12 sine 150-50 fade q 0.002 0.12 0.1 pad 0 0.38 repeat 31
sox -m -v 0.8 "$work/chords.wav" -v 0.6 "$work/kick.wav" "$music" norm -3

# --- A private X server and HOME, so no settings of the user are read or written.
mkdir -p "$work/home"
Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3> "$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

(cd "$work" && HOME="$work/home" exec "$PLIX_APP" >/dev/null 2>&1) &
app_pid=$!

window_geometry() { # title -> sets X Y WIDTH HEIGHT of the first visible window with that title
    local id=""
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [[ -n "$id" ]] && break
        sleep 0.1
    done
    [[ -n "$id" ]] || { echo "window \"$1\" did not appear" >&2; exit 1; }
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$id")"
}

# The editor (460 x 320) sits at the bottom of the application window, inside a 1-pixel border.
window_geometry "Plix"
editor_x=$((X + 1))
editor_y=$((Y + HEIGHT - 1 - 320))
app_x=$X app_y=$Y app_w=$WIDTH app_h=$HEIGHT

# "Load File…" (14, 14, 140 x 30 in the editor) opens the framework's own file dialog, as no
# desktop file dialog is installed; its file box lies 63 pixels above the dialog's bottom edge.
xdotool mousemove $((editor_x + 84)) $((editor_y + 29)) click 1
window_geometry "Choose Audio File"
xdotool mousemove $((X + WIDTH / 2 + 9)) $((Y + HEIGHT - 63)) click 1
sleep 0.3
xdotool type --delay 20 "$music"
xdotool key Return # goes to the file's folder and selects it
sleep 0.5
xdotool key Return # opens it

# Wait until the window stops changing: the progress bar has gone and the result is shown.
crop="${app_w}x${app_h}+${app_x}+${app_y}"
previous=""
for i in $(seq 120); do
    sleep 0.5
    import -window root -crop "$crop" +repage "$work/frame.png"
    current=$(md5sum < "$work/frame.png")
    [[ $i -gt 4 && "$current" == "$previous" ]] && break
    previous=$current
done

mkdir -p "$(dirname "$out")"
cp "$work/frame.png" "$out"
echo "wrote $out"

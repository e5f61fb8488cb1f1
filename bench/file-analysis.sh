#!/usr/bin/env bash
# End-to-end file analysis: a 10-minute music-like recording as WAV and as MP3, analysed by the real
# processor (plix_analyse), against decoding the same file alone with the same readers
# (plix_analyse --decode-only). Prints a Markdown table of the best of RUNS runs.
#   bench/file-analysis.sh [BUILD_DIR]      (default: build; RUNS=3, MINUTES=10 in the environment)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${RUNS:-3}"
minutes="${MINUTES:-10}"
tool="$build/tools/plix_analyse"
[[ -x "$tool" ]] || { echo "no $tool: build the plix_analyse target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
beat_s=0.5             # 120 BPM
loop_beats=16          # four bars of C, Am, F, G
loop_s=8
loops=$(( minutes * 60 / loop_s ))

# One beat: a plucked triad over its root an octave down, mixed to one channel.
make_beat() { # name root third fifth
    sox -n -r $rate -c 4 -t wav - synth $beat_s pluck "$2" pluck "$3" pluck "$4" pluck "$5" 2>/dev/null \
        | sox -t wav - -c 1 "$work/$1.wav" remix 1-4 2>/dev/null
}
make_beat C C2 C3 E3 G3
make_beat Am A1 A2 C3 E3
make_beat F F1 F2 A2 C3
make_beat G G1 G2 B2 D3

beats=()
for chord in C Am F G; do
    for _ in 1 2 3 4; do beats+=("$work/$chord.wav"); done
done
sox "${beats[@]}" "$work/loop.wav"
sox "$work/loop.wav" -b 16 -c 2 "$work/music.wav" repeat $((loops - 1)) gain -n -3 2>/dev/null
lame --quiet -b 192 "$work/music.wav" "$work/music.mp3"

seconds_of() { sed -n 's/.*"seconds":\([-0-9.e+]*\).*/\1/p'; }
best_of() { # command...
    local best=""
    for _ in $(seq "$runs"); do
        local s
        s=$("$@" | seconds_of)
        [[ -n "$s" ]] || { echo "no timing from: $*" >&2; exit 1; }
        best=$(awk -v a="$s" -v b="$best" 'BEGIN { if (b == "" || a < b) print a; else print b }')
    done
    echo "$best"
}

echo "Audio: ${minutes} min, ${rate} Hz stereo; best of ${runs} runs; $(nproc) cores."
echo
echo "| file | size | decode only (s) | decode + analysis (s) | analysis share | x real time |"
echo "|---|---|---|---|---|---|"
for f in music.wav music.mp3; do
    result=$("$tool" "$work/$f")
    state=$(sed -n 's/.*"state":"\([a-z]*\)".*/\1/p' <<<"$result")
    [[ "$state" == "ready" ]] || { echo "analysis of $f ended '$state': $result" >&2; exit 1; }
    decode=$(best_of "$tool" --decode-only "$work/$f")
    full=$(best_of "$tool" "$work/$f")
    size=$(du -h "$work/$f" | cut -f1)
    awk -v f="$f" -v size="$size" -v d="$decode" -v t="$full" -v len=$((minutes * 60)) 'BEGIN {
        printf "| %s | %s | %.2f | %.2f | %.0f%% | %.0f |\n", f, size, d, t, 100 * (t - d) / t, len / t }'
done
echo
echo "Last result: $result"

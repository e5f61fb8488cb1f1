#!/usr/bin/env bash
# plix_analyse of the Windows build under Wine against the Linux build, on a table of small files
# made here: every format both builds read, Windows Media (read only on Windows), a silent file,
# files that are not audio and a missing one.
#   analyse-wine.sh LINUX_PLIX_ANALYSE WINDOWS_PLIX_ANALYSE_EXE
# Needs WINEPREFIX (and DISPLAY) from the caller.
set -euo pipefail
usage="usage: $0 LINUX_PLIX_ANALYSE WINDOWS_PLIX_ANALYSE_EXE"
linux_tool=$(realpath "${1:?$usage}")
windows_tool=$(realpath "${2:?$usage}")
here=$(cd "$(dirname "$0")" && pwd)
: "${WINEPREFIX:?needs a Wine prefix}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One beat: a plucked chord over its root an octave down, mixed to one channel.
make_beat() { # file seconds notes...
    local file="$1" seconds="$2"; shift 2
    local synth=()
    for note in "$@"; do synth+=(pluck "$note"); done
    sox -n -r 44100 -c $# -t wav - synth "$seconds" "${synth[@]}" 2>/dev/null \
        | sox -t wav - -c 1 "$file" remix "1-$#" 2>/dev/null
}
# A loop of chords, four beats each, repeated: song.wav (C major, 120 BPM, in tune) and minor.wav
# (A minor, 100 BPM, 30 cents sharp).
make_song() { # output beat-seconds repeats chord...
    local output="$1" beat="$2" repeats="$3"; shift 3
    local beats=()
    for chord in "$@"; do
        read -r -a notes <<<"${chord//,/ }"
        make_beat "beat-$chord.wav" "$beat" "${notes[@]}"
        for _ in 1 2 3 4; do beats+=("beat-$chord.wav"); done
    done
    sox "${beats[@]}" "loop-$output"
    sox "loop-$output" -b 16 -c 2 "$output" repeat $((repeats - 1)) gain -n -3 2>/dev/null
    rm -f beat-*.wav "loop-$output"
}
make_song song.wav 0.5 2 C2,C3,E3,G3 A1,A2,C3,E3 F1,F2,A2,C3 G1,G2,B2,D3
make_song minor-source.wav 0.6 2 A1,A2,C3,E3 D2,D3,F3,A3 E2,E3,G#3,B3 A1,A2,C3,E3

# The table: each file and how it is made.
sox minor-source.wav -r 48000 -b 24 -c 1 minor.aiff pitch 30 2>/dev/null
sox minor-source.wav -r 22050 -b 8 -c 1 minor-8bit.wav pitch 30 2>/dev/null
flac --silent -o song.flac song.wav
oggenc --quiet -q 4 -o song.ogg song.wav
lame --quiet -b 160 song.wav song.mp3
ffmpeg -loglevel error -nostdin -i song.wav -c:a wmav2 -b:a 128k song.wma
cp song.wma wma-named.mp3 # the MP3 reader takes it first, and fails on it on both builds
sox -n -r 44100 -c 2 -b 16 silence.wav trim 0 3
echo "not audio at all" >notes.txt
echo "not audio either" >text.wav
files=(song.wav minor.aiff minor-8bit.wav song.flac song.ogg song.mp3 song.wma wma-named.mp3 silence.wav
       notes.txt text.wav missing.flac)

"$linux_tool" "${files[@]}" >linux.jsonl
wine "$windows_tool" "${files[@]}" >windows.jsonl 2>wine.log || { cat wine.log; exit 1; }

python3 "$here/compare-analyse.py" linux.jsonl windows.jsonl --lossy song.wma=song.wav

#!/usr/bin/env bash
# Files whose sample size the framework's WAV and AIFF readers do not convert (their reads write
# nothing, so any result would come from whatever the decode buffer held), and AIFF files that the
# framework's reader would read from uninitialised positions. plix_analyse runs them twice, with the
# allocator filling fresh memory with two different bytes, and both runs must report exactly the
# same: every file refused with "Cannot read file: " and its name.
#   uninitialised-samples.sh /path/to/plix_analyse
set -euo pipefail
analyse="${1:?usage: $0 PLIX_ANALYSE}"
[[ -x "$analyse" ]] || { echo "FAIL: no program at $analyse"; exit 1; }

rate=44100
frames=$((3 * rate))
fill_bytes=(85 170)
# Keeps the decode buffer on the heap, where the allocator's fill applies, instead of a fresh mapping.
heap_tunables="glibc.malloc.mmap_threshold=33554432"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bytes() { # value count: the value's count lowest bytes, little-endian
    local value=$1 count=$2 i out=""
    for ((i = 0; i < count; i++)); do
        out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 255)))
    done
    printf "$out"
}
bytes_be() { # value count: big-endian
    local value=$1 count=$2 i out=""
    for ((i = count - 1; i >= 0; i--)); do
        out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 255)))
    done
    printf "$out"
}

# The framework's readers step through the data by channels * bits / 8 bytes per frame.
wav() { # file channels bits
    local file=$1 channels=$2 bits=$3
    local frame_bytes=$((channels * bits / 8)) block_align=$((channels * ((bits + 7) / 8)))
    local data_bytes=$((frames * frame_bytes))
    {
        printf 'RIFF'; bytes $((36 + data_bytes)) 4; printf 'WAVE'
        printf 'fmt '; bytes 16 4; bytes 1 2; bytes "$channels" 2; bytes "$rate" 4
        bytes $((rate * block_align)) 4; bytes "$block_align" 2; bytes "$bits" 2
        printf 'data'; bytes "$data_bytes" 4
        head -c "$data_bytes" /dev/zero
    } >"$file"
}

aiff_comm() { # channels bits: the form header and a COMM chunk for 44100 Hz, 3 s
    local channels=$1 bits=$2
    local data_bytes=$((frames * (channels * bits / 8)))
    printf 'FORM'; bytes_be $((4 + 26 + 16 + data_bytes)) 4; printf 'AIFF'
    printf 'COMM'; bytes_be 18 4; bytes_be "$channels" 2; bytes_be "$frames" 4; bytes_be "$bits" 2
    printf '\x40\x0e\xac\x44\x00\x00\x00\x00\x00\x00' # 44100 as an 80-bit extended float
}

aiff() { # file channels bits
    local file=$1 channels=$2 bits=$3
    local data_bytes=$((frames * (channels * bits / 8)))
    {
        aiff_comm "$channels" "$bits"
        printf 'SSND'; bytes_be $((8 + data_bytes)) 4; bytes_be 0 4; bytes_be 0 4
        head -c "$data_bytes" /dev/zero
    } >"$file"
}

wav "$work/wav4_stereo.wav" 2 4
wav "$work/wav7_stereo.wav" 2 7
wav "$work/wav12_mono.wav" 1 12
wav "$work/wav20_mono.wav" 1 20
aiff "$work/aiff7_stereo.aiff" 2 7
# The framework's AIFF reader takes its data start, or part of its rate, from uninitialised memory
# when the sound chunk is missing or the file ends inside COMM.
aiff_comm 1 16 >"$work/aiff_no_sound_chunk.aiff"
aiff_comm 1 16 | head -c $((12 + 8 + 10)) >"$work/aiff_ends_in_comm.aiff"
files=("$work"/wav4_stereo.wav "$work"/wav7_stereo.wav "$work"/wav12_mono.wav "$work"/wav20_mono.wav
       "$work"/aiff7_stereo.aiff "$work"/aiff_no_sound_chunk.aiff "$work"/aiff_ends_in_comm.aiff)

status=0
outputs=()
for fill in "${fill_bytes[@]}"; do
    out="$work/fill$fill.jsonl"
    MALLOC_PERTURB_=$fill GLIBC_TUNABLES=$heap_tunables "$analyse" "${files[@]}" >"$out.raw"
    sed -E 's/,"seconds":[^}]*\}$/}/' "$out.raw" >"$out" # the wall time is all that may differ
    outputs+=("$out")
done

if cmp -s "${outputs[0]}" "${outputs[1]}"; then
    echo "ok: both fill bytes give the same output"
else
    echo "FAIL: the output depends on what fresh memory held:"
    diff "${outputs[0]}" "${outputs[1]}" || true
    status=1
fi

for file in "${files[@]}"; do
    name=$(basename "$file")
    if grep -qF "\"state\":\"failed\",\"status\":\"Cannot read file: $name\"" "${outputs[0]}"; then
        echo "ok: $name refused"
    else
        echo "FAIL: $name not refused with \"Cannot read file: $name\""
        status=1
    fi
done

exit $status

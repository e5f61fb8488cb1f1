#!/usr/bin/env bash
# Compressed files whose headers claim 2^32 - 1 frames, analysed by the real processor
# (plix_analyse) under /usr/bin/time -v: wall time and peak memory, and how each run ended. Given a
# second build folder (e.g. a build of an older commit), it is measured on the same files.
#   bench/forged-lengths.sh [BUILD_DIR [OTHER_BUILD_DIR]]      (default: build)
# Needs sox, flac, vorbis-tools and /usr/bin/time (Debian package "time").
set -euo pipefail
cd "$(dirname "$0")/.."
builds=("${1:-build}")
[[ $# -ge 2 ]] && builds+=("$2")
for b in "${builds[@]}"; do
    [[ -x "$b/tools/plix_analyse" ]] || { echo "no $b/tools/plix_analyse: build the plix_analyse target first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time (Debian package \"time\")" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

claim_hex='\xff\xff\xff\xff'

put_bytes() { # file offset printf-escaped-bytes
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
byte_at() { # file offset
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

# FLAC: STREAMINFO's 36-bit total (the low nibble of byte 21, then bytes 22-25) set to 2^32 - 1.
forge_flac() { # in out
    cp "$1" "$2"
    put_bytes "$2" 21 "$(printf '\\x%02x' $(( $(byte_at "$2" 21) & 0xf0 )))"
    put_bytes "$2" 22 "$claim_hex"
}

# Ogg: the last page's granule position set to 2^32 - 1 and its checksum made right again
# (CRC-32, polynomial 0x04c11db7, no reflection, over the page with the checksum field zeroed).
ogg_crc() { # file offset count
    local crc=0 b i
    for b in $(od -An -v -tu1 -j "$2" -N "$3" "$1"); do
        crc=$(( crc ^ (b << 24) ))
        for i in 1 2 3 4 5 6 7 8; do
            if (( crc & 0x80000000 )); then crc=$(( ((crc << 1) ^ 0x04c11db7) & 0xffffffff ))
            else crc=$(( (crc << 1) & 0xffffffff )); fi
        done
    done
    echo "$crc"
}
forge_ogg() { # in out
    cp "$1" "$2"
    local size last
    size=$(stat -c %s "$2")
    last=$(grep -obUa "OggS" "$2" | tail -1 | cut -d: -f1)
    put_bytes "$2" $(( last + 6 )) "$claim_hex\\x00\\x00\\x00\\x00"
    put_bytes "$2" $(( last + 22 )) '\x00\x00\x00\x00'
    local crc
    crc=$(ogg_crc "$2" "$last" $(( size - last )))
    put_bytes "$2" $(( last + 22 )) "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' \
        $(( crc & 255 )) $(( (crc >> 8) & 255 )) $(( (crc >> 16) & 255 )) $(( crc >> 24 )))"
}

sox -D -n -r 44100 -b 16 -c 1 "$work/short.wav" synth 0.7 sine 440 vol 0.5
sox -D -n -r 44100 -b 16 -c 1 "$work/long.wav" synth 10 sine 440 vol 0.5
flac -s -f -o "$work/sine.flac" "$work/short.wav"
oggenc -Q -o "$work/sine.ogg" "$work/long.wav"
forge_flac "$work/sine.flac" "$work/claims_day.flac"
forge_ogg "$work/sine.ogg" "$work/claims_day.ogg"

# "fLaC", a last STREAMINFO block of 44.1 kHz stereo 16-bit, blocks of 4096, 2^32 - 1 frames,
# then 1 KB of noise (sox's repeatable generator).
{
    printf 'fLaC\x80\x00\x00\x22\x10\x00\x10\x00\x00\x00\x00\x00\x00\x00'
    printf '\x0a\xc4\x42\xf0\xff\xff\xff\xff'
    head -c 16 /dev/zero
    sox -R -r 8000 -c 1 -n -t raw -r 8000 -b 8 -e signed-integer -c 1 - synth 1024s whitenoise
} > "$work/random_frames.flac"

echo "| file | size | build | wall time | peak memory | outcome |"
echo "|---|---|---|---|---|---|"
for f in claims_day.flac random_frames.flac claims_day.ogg; do
    size="$(stat -c %s "$work/$f") B"
    for b in "${builds[@]}"; do
        /usr/bin/time -v "$b/tools/plix_analyse" "$work/$f" > "$work/out" 2> "$work/time"
        wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
        peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
        state=$(sed -n 's/.*"state":"\([a-z]*\)".*/\1/p' "$work/out")
        status=$(sed -n 's/.*"status":"\([^"]*\)".*/\1/p' "$work/out")
        echo "| $f | $size | $b | $wall | $(( peak / 1024 )) MB | $state${status:+: $status} |"
    done
done

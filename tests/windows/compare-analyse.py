#!/usr/bin/env python3
"""Compares plix_analyse's JSON lines from the Windows build (under Wine) with the Linux build's on
the same files, one "ok:" or "FAIL:" line per file.

    compare-analyse.py LINUX.jsonl WINDOWS.jsonl [--lossy WINDOWS_FILE=LINUX_FILE]...

Every field but the wall time is equal; referenceHz and tuningCents agree within 1e-6, as the C
libraries differ in the last digits. A --lossy file is one that only the Windows build reads
(Windows Media): it is compared with the Linux result of the audio it was encoded from, with the
tolerances of a lossy codec whose decoder dithers, and without the loop flag, since the decoder
adds the encoder's padding to the length.
"""

import argparse
import json
import sys

EXACT_FIELDS = ["state", "status", "valid", "tonic", "minor", "key", "tempoValid", "bpm", "bpmFromLoop"]
NAME_FIELDS = ["file", "fileName"]
CLOSE_FIELDS = ["referenceHz", "tuningCents"]
CLOSE_TOLERANCE = 1e-6

LOSSY_EXACT_FIELDS = ["state", "status", "valid", "tonic", "minor", "key", "tempoValid"]
# What the window would show the same: the tempo to a twentieth of a beat per minute, the tuning to
# a twentieth of a cent.
LOSSY_TOLERANCES = {"bpm": 0.05, "tuningCents": 0.05}


def read_lines(path):
    with open(path, encoding="utf-8") as stream:
        # Windows programs end their lines with CR LF.
        return [json.loads(line) for line in stream.read().replace("\r\n", "\n").splitlines() if line.strip()]


def differences(linux, windows, exact, tolerances):
    found = []
    for field in exact:
        if linux.get(field) != windows.get(field):
            found.append(f"{field}: Linux {linux.get(field)!r}, Windows {windows.get(field)!r}")
    for field, tolerance in tolerances.items():
        a, b = linux.get(field), windows.get(field)
        if not isinstance(a, (int, float)) or not isinstance(b, (int, float)) or abs(a - b) > tolerance:
            found.append(f"{field}: Linux {a!r}, Windows {b!r} (tolerance {tolerance})")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("linux")
    parser.add_argument("windows")
    parser.add_argument("--lossy", action="append", default=[], metavar="WINDOWS_FILE=LINUX_FILE")
    arguments = parser.parse_args()

    linux = {line["file"]: line for line in read_lines(arguments.linux)}
    windows = read_lines(arguments.windows)
    lossy = dict(pair.split("=", 1) for pair in arguments.lossy)

    failures = 0
    if [line["file"] for line in windows] != list(linux):
        print(f"FAIL: files analysed: Linux {list(linux)}, Windows {[line['file'] for line in windows]}")
        failures += 1

    for line in windows:
        name = line["file"]
        if name in lossy:
            reference = linux.get(lossy[name])
            label = f"{name} (against {lossy[name]} on Linux)"
            exact, tolerances = LOSSY_EXACT_FIELDS, LOSSY_TOLERANCES
        else:
            reference = linux.get(name)
            label = name
            exact = NAME_FIELDS + EXACT_FIELDS
            tolerances = {field: CLOSE_TOLERANCE for field in CLOSE_FIELDS}

        if reference is None:
            print(f"FAIL: {label}: no Linux result")
            failures += 1
            continue

        found = differences(reference, line, exact, tolerances)
        summary = f"{line.get('state')}, {line.get('key')}, {line.get('bpm')} BPM, {line.get('status')!r}"
        print(("ok: " if not found else "FAIL: ") + f"{label}: {summary}" + "".join(f"\n    {d}" for d in found))
        failures += 1 if found else 0

    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

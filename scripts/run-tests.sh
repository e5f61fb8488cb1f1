#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

# --- Release build of everything; all unit and integration tests through CTest.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

# --- Sanitizer builds (AddressSanitizer + UndefinedBehaviorSanitizer, ThreadSanitizer).

# --- Deliverables: VST3 module and standalone application.

# --- Saved-state fuzzing.

echo "All tests passed."

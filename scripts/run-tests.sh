#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/install-deps.sh

# 1. Release build of everything, all unit and integration tests.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "All tests passed."

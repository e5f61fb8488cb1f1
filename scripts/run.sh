#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: installs the dependencies, builds Plix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
exec build/tests/analysis/plix_analysis_tests

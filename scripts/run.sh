#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: installs the dependencies, builds Plix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
# Both deliverables: the VST3 plug-in (build/plugin/Plix_artefacts/Release/VST3/Plix.vst3) and the application.
cmake --build build --target Plix_VST3 Plix_Standalone -j "$(nproc)"
exec build/plugin/Plix_artefacts/Release/Standalone/Plix "$@"

#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: cross-builds the Windows deliverables (scripts/build-windows.sh)
# and checks them under Wine on a private Xvfb display: their PE facts, plix_analyse.exe against the
# Linux build's plix_analyse, the VST3 module in a host of our own, and the application's window.
# CI runs it after scripts/run-tests.sh, whose Release build in build/ it reuses.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/build-windows.sh

# The Linux plix_analyse that the Windows one is compared with, and the Linux state helper that
# seeds and checks the application's settings.
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target plix_analyse plix_standalone_state

windows="$root/build-windows"
artefacts="$windows/plugin/Plix_artefacts/Release"
application="$artefacts/Standalone/Plix.exe"
module="$artefacts/VST3/Plix.vst3/Contents/x86_64-win/Plix.vst3"
checks="$root/tests/windows"

# A private 64-bit Wine prefix in the build folder; no Mono or Gecko installers, no Wine messages.
export WINEPREFIX="$windows/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill -TERM "$xvfb_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source tests/deliverables/window-helpers.sh
start_private_xvfb "$work"

# The prefix's first start takes a while; later runs find it ready.
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
wineserver --wait

passed=0
failed=0
run_check() { # name command...
    local name="$1"; shift
    echo "--- $name"
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        failed=$((failed + 1))
    fi
}

run_check "application: PE facts" python3 "$checks/check-pe.py" --application "$application"
run_check "VST3 module: PE facts" python3 "$checks/check-pe.py" --plugin "$module"
run_check "PE facts: the import check itself, on programs that import other DLLs" "$checks/check-pe-imports.sh"
run_check "plix_analyse.exe against the Linux build" \
    "$checks/analyse-wine.sh" build/tools/plix_analyse "$windows/tools/plix_analyse.exe"
run_check "registered formats, Windows Media included" wine "$windows/tests/windows/plix_formats_check.exe"
run_check "VST3 module in a host" wine "$windows/tests/windows/plix_vst3_loader.exe" "$module"
run_check "application window and settings" \
    "$checks/standalone-wine.sh" "$application" build/tests/deliverables/plix_standalone_state
# Both CPU paths with MinGW's C library: the engine's log1p on a sample of every float (each path
# against the other and against glibc 2.36's recorded digest), and the whole engine on generated
# signals, bit for bit. Both fail, rather than compare the baseline with itself, on a CPU without AVX2.
run_check "log1p, both CPU paths, sampled floats" \
    wine "$windows/tests/windows/plix_log1p_compare_windows.exe" --all-signs --stride 17
run_check "engine, both CPU paths, generated signals" wine "$windows/tests/windows/plix_cpu_paths_check.exe"

echo "Windows: $passed passed, $failed failed"
[[ $failed -eq 0 ]]

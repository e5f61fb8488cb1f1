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
# Optimised with line info, only the unit-test targets: no deliverables, no benchmarks.
sanitizer_build() { # dir flags
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
        -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
        -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_MODULE_LINKER_FLAGS="$2" \
        -DPLIX_BUILD_BENCH=OFF -DPLIX_DELIVERABLE_TESTS=OFF
}

# Every undefined behaviour stops the run (the shared code builds the framework's FLAC reader,
# which shifts negative samples left, without shift checks). g++ leaves out-of-range conversions
# of floating-point values to integers out of -fsanitize=undefined, so they are named.
sanitizer_build build-asan "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer"
cmake --build build-asan -j "$jobs" --target plix_analysis_tests plix_plugin_tests plix_editor_tests plix_json_tests
(
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    build-asan/tests/analysis/plix_analysis_tests --gtest_brief=1
    build-asan/tests/plugin/plix_plugin_tests --gtest_brief=1
    build-asan/tests/deliverables/plix_json_tests --gtest_brief=1
    xvfb-run -a -s "-screen 0 1024x768x24 -noreset" build-asan/tests/editor/plix_editor_tests --gtest_brief=1
)

# The processor's threads: start, stop, restore from another thread, destruction during a run.
# ASLR off: ThreadSanitizer cannot map its shadow memory under some kernels' randomisation.
sanitizer_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
cmake --build build-tsan -j "$jobs" --target plix_plugin_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" setarch "$(uname -m)" -R \
    build-tsan/tests/plugin/plix_plugin_tests --gtest_brief=1 --gtest_filter='AnalysisThreads.*:FileAnalysis.*:ThreadStart.*:RunningAnalysis.*:HostileFiles.*:CompressedLength.*'

# --- Deliverables: VST3 module and standalone application.
# Run by the Release CTest above (tests/deliverables): the built Plix.vst3 loaded by a VST3 host of
# our own, its exported entry points, the standalone window under Xvfb with its settings file, and
# plix_analyse on real files.

# --- Saved-state fuzzing.
# libFuzzer feeds arbitrary bytes to the state restore for a minute, starting from the seed corpus,
# with AddressSanitizer and UBSan on the framework's code as well. A crash, leak, sanitizer report,
# hang or a saved state that does not restore to the same values stops the run.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIX_FUZZ=ON \
    -DPLIX_BUILD_TESTS=OFF -DPLIX_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target plix_state_fuzzer
rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus
(
    cd build-fuzz # crash and timeout inputs are written here
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        tests/fuzz/plix_state_fuzzer -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -dict=../tests/fuzz/state.dict corpus ../tests/fuzz/corpus
)

echo "All tests passed."

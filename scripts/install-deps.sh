#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config ca-certificates \
    juce-modules-source \
    libgtest-dev libgmock-dev libbenchmark-dev \
    clang libclang-rt-14-dev \
    xvfb xauth x11-utils xdotool imagemagick \
    sox flac vorbis-tools lame python3 time

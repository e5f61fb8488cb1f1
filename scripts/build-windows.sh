#!/usr/bin/env bash
# Fresh Debian 12 machine, as root: cross-builds the Windows deliverables with MinGW-w64.
# Installs the cross toolchain and Wine, cross-builds the codec libraries that the framework needs
# from Debian's own source packages into build-windows/deps (nothing of them is kept in the tree),
# then builds Plix_VST3, Plix_Standalone, plix_analyse and the VST3 loader into build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
build="$root/build-windows"
deps="$build/deps"
prefix="$deps/install"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

scripts/install-deps.sh

export DEBIAN_FRONTEND=noninteractive
windows_packages=(
    # cross toolchain (posix threads: the framework needs std::thread) and the zlib it links
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    # unpacking Debian's source packages
    dpkg-dev
    # running and inspecting the results: Wine, its Windows Media runtime, PE resources
    wine wine64 gstreamer1.0-libav gstreamer1.0-plugins-ugly icoutils python3
    # a Windows Media test file for the checks
    ffmpeg
)
apt-get install -y --no-install-recommends "${windows_packages[@]}"

codec_sources=(libogg flac libvorbis libjpeg-turbo libpng1.6)

# Debian's source packages come from the same archive as its binaries: a deb-src entry for every
# deb entry that lacks one, in either format of the apt sources. The indexes are fetched when an
# entry was added, or when an earlier fetch did not finish.
changed=$(scripts/apt-sources.py /etc/apt)
[[ -z "$changed" ]] || echo "$changed"
if [[ -n "$changed" || -z "$(apt-cache showsrc "${codec_sources[0]}" 2>/dev/null)" ]]; then
    apt-get update
fi

# --- Codec libraries, static, from Debian's sources (with Debian's patches applied).
mkdir -p "$deps/src"
if [[ ! -f "$prefix/.complete" ]]; then
    rm -rf "$deps/src" "$deps/work" "$prefix"
    mkdir -p "$deps/src" "$deps/work"
    # The newest version that the archive still serves (an index can name a source that a mirror
    # no longer has); unpacked with Debian's patches applied.
    for package in "${codec_sources[@]}"; do
        fetched=""
        for version in $(apt-cache showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -Vr -u); do
            if (cd "$deps/src" && apt-get source --download-only "$package=$version"); then
                fetched="$version"
                break
            fi
        done
        [[ -n "$fetched" ]] || { echo "no source of $package could be fetched"; exit 1; }
        (cd "$deps/src" && dpkg-source -x "${package}_${fetched#*:}.dsc")
    done

    codec_build() { # source-package-name [cmake options...]
        local name="$1"; shift
        local dir
        dir=$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n1)
        [[ -n "$dir" ]] || { echo "no unpacked source for $name"; exit 1; }
        cmake -S "$dir" -B "$deps/work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPLIX_WINDOWS_DEPS="$prefix" \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
            -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
        cmake --build "$deps/work/$name" -j "$jobs"
        cmake --install "$deps/work/$name"
    }

    codec_build libogg -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
    codec_build flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
        -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_OGG=ON
    codec_build libvorbis -DBUILD_TESTING=OFF
    codec_build libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    codec_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_ROOT=/usr/x86_64-w64-mingw32

    # The framework compiles libjpeg's internal interface too (JPEG_INTERNALS), so it needs the
    # internal header beside the public ones.
    cp "$(find "$deps/src" -maxdepth 2 -name jpegint.h -path '*libjpeg-turbo-*' | head -n1)" "$prefix/include/"
    # MinGW's rpcndr.h already declares a global `boolean`, and jconfig.h then skips its own; the
    # framework includes libjpeg inside a namespace of its own, which would lack the type. The
    # typedef is the same one, so it is made unconditional.
    python3 - "$prefix/include/jconfig.h" <<'EOF'
import re, sys
path = sys.argv[1]
text = open(path).read()
fixed, count = re.subn(r'#ifndef __RPCNDR_H__[^\n]*\n(typedef unsigned char boolean;)\n#endif[^\n]*\n', r'\1\n', text)
if count != 1:
    sys.exit(path + ": the guarded boolean typedef was not found")
open(path, 'w').write(fixed)
EOF
    touch "$prefix/.complete"
fi

# --- The deliverables and the Windows-side check programs.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPLIX_WINDOWS_DEPS="$prefix" \
    -DPLIX_BUILD_TESTS=OFF -DPLIX_BUILD_BENCH=OFF -DPLIX_WINDOWS_CHECKS=ON
cmake --build "$build" -j "$jobs" --target Plix_VST3 Plix_Standalone plix_analyse plix_vst3_loader plix_formats_check \
    plix_log1p_compare_windows plix_cpu_paths_check

echo "Windows deliverables:"
echo "  $build/plugin/Plix_artefacts/Release/VST3/Plix.vst3"
echo "  $build/plugin/Plix_artefacts/Release/Standalone/Plix.exe"
echo "  $build/tools/plix_analyse.exe"

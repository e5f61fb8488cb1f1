# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads: the framework uses std::thread).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLIX_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from the cross-built codecs
# (PLIX_WINDOWS_DEPS, their install prefix); programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${PLIX_MINGW_TRIPLE} ${PLIX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' descriptions only, never the host's. The compiler checks
# read this file again in the same process, so they get the prefix too, and the environment is
# never reset to a path without it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLIX_WINDOWS_DEPS)
if(PLIX_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${PLIX_WINDOWS_DEPS}/lib/pkgconfig:${PLIX_WINDOWS_DEPS}/share/pkgconfig:/usr/${PLIX_MINGW_TRIPLE}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# Debian's JUCE package lives outside the find root; its juceaide is a host program and runs as is.
file(GLOB PLIX_HOST_JUCE_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
if(NOT JUCE_DIR AND PLIX_HOST_JUCE_DIRS)
    list(SORT PLIX_HOST_JUCE_DIRS)
    list(GET PLIX_HOST_JUCE_DIRS -1 PLIX_HOST_JUCE_DIR)
    set(JUCE_DIR ${PLIX_HOST_JUCE_DIR} CACHE PATH "Debian's JUCE CMake package")
endif()

# GCC for this target does not realign the stack for 32-byte vector spills (the engine's AVX2
# functions, chosen at run time); unaligned moves make such a spill safe and change no result.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

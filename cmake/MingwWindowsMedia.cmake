# JUCE 7.0.5 leaves its Windows Media reader out of MinGW builds, and MinGW-w64 10 lacks one error
# code that the reader tests for. A copy of the juce_audio_formats module in the build folder, with
# that condition dropped and the code defined, takes the place of the installed module.

# plix_patched_copy(<source> <destination> <old text> <new text>)
# Writes <source> with <old text> replaced to <destination>, only when the result differs from what
# is there (no needless rebuilds); stops when <old text> is not found exactly once.
function(plix_patched_copy source destination old new)
    file(READ "${source}" text)
    string(FIND "${text}" "${old}" first)
    string(FIND "${text}" "${old}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${source}: expected the text to patch exactly once: ${old}")
    endif()
    string(REPLACE "${old}" "${new}" text "${text}")
    file(WRITE "${destination}.new" "${text}")
    configure_file("${destination}.new" "${destination}" COPYONLY)
    file(REMOVE "${destination}.new")
endfunction()

# plix_use_mingw_windows_media(<target>)
# Builds the framework's audio formats from the patched copy for <target> and whatever links it.
function(plix_use_mingw_windows_media target)
    set(module juce_audio_formats)
    get_target_property(module_target juce::${module} ALIASED_TARGET)
    get_target_property(modules_root ${module_target} INTERFACE_JUCE_MODULE_PATH)
    set(copy_root "${CMAKE_BINARY_DIR}/juce-modules")

    file(COPY "${modules_root}/${module}" DESTINATION "${copy_root}"
         PATTERN "${module}.h" EXCLUDE
         PATTERN "${module}.cpp" EXCLUDE)
    plix_patched_copy("${modules_root}/${module}/${module}.h" "${copy_root}/${module}/${module}.h"
        "#if ! JUCE_WINDOWS || JUCE_MINGW"
        "#if ! JUCE_WINDOWS")
    plix_patched_copy("${modules_root}/${module}/${module}.cpp" "${copy_root}/${module}/${module}.cpp"
        " #include <wmsdk.h>"
        " #include <wmsdk.h>\n #ifndef NS_E_NO_MORE_SAMPLES\n  #define NS_E_NO_MORE_SAMPLES ((HRESULT) 0xC00D0BCFL)\n #endif")

    get_target_property(sources ${module_target} INTERFACE_SOURCES)
    set(copied_sources)
    foreach(source IN LISTS sources)
        string(REPLACE "${modules_root}/${module}/" "${copy_root}/${module}/" source "${source}")
        list(APPEND copied_sources "${source}")
    endforeach()
    set_property(TARGET ${module_target} PROPERTY INTERFACE_SOURCES "${copied_sources}")

    # Every translation unit sees the patched header before the installed modules.
    target_include_directories(${target} BEFORE PUBLIC "${copy_root}")
endfunction()

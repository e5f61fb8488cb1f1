#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <random>

namespace plix
{

// A new, empty folder under the temporary directory that no other test process picks: ctest runs
// every test case as its own process, many at once, and a shared name lets one process's clean-up
// delete another's files. The name only has to be unique; nothing a test checks depends on it.
inline juce::File createUniqueTestFolder (const juce::String& prefix)
{
    static std::atomic<uint32_t> counter { 0 };
    std::random_device entropy;
    const uint64_t token = ((uint64_t) entropy() << 32) ^ (uint64_t) entropy();

    const auto name = prefix + "_" + juce::String::toHexString ((juce::int64) token) + "_"
                      + juce::String ((int) counter.fetch_add (1));
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile (name, "", false);
    folder.createDirectory();
    return folder;
}

} // namespace plix

// What a VST3 host sees of the module's identity: shared by the Linux factory test and the Windows
// loader, which read it through the same SDK interfaces.

#pragma once

#include <array>
#include <cstdint>

namespace plix::vst3identity
{
constexpr int expectedClassCount = 2;

// The framework's class identifiers: two words of its own per class, then the manufacturer code
// and the plug-in code.
constexpr uint32_t componentWords[2] = { 0xABCDEF01u, 0x9182FAEBu };
constexpr uint32_t controllerWords[2] = { 0xABCDEF01u, 0x1234ABCDu };
constexpr const char* manufacturerCode = "Nubx";
constexpr const char* pluginCode = "Plix";

struct ExpectedClass
{
    const char* category;
    const uint32_t* words;
};

constexpr std::array<ExpectedClass, expectedClassCount> expectedClasses { {
    { "Audio Module Class", componentWords },
    { "Component Controller Class", controllerWords },
} };
} // namespace plix::vst3identity

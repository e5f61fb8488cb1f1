#pragma once

#include <cstdint>
#include <string>

namespace plix
{

constexpr int numPitchClasses = 12;
constexpr int numKeys = 24; // 12 major, then 12 minor

// A musical key. Key index 0..23: C..B major, then C..B minor.
struct Key
{
    int32_t tonic = 0; // 0 = C, in semitones
    int32_t minor = 0; // 0 major, anything else minor
};

Key keyFromIndex (int index);
std::string keyName (const Key& key);
Key relativeKey (const Key& key);

} // namespace plix

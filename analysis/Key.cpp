/*
 * Converts key indices 0..23 to tonic and mode, names keys, and maps a key to its relative major
 * or minor; indices and tonics go through wrapIndex before use.
 */
#include "analysis/Key.h"

#include "analysis/EngineMath.h"

namespace plix
{
namespace
{
constexpr int relativeMinorOffset = 9; // major -> its relative minor, in semitones
constexpr int relativeMajorOffset = 3; // minor -> its relative major

const char* const noteNames[numPitchClasses] = { "C", "Db", "D", "Eb", "E", "F",
                                                 "F#", "G", "Ab", "A", "Bb", "B" };
} // namespace

Key keyFromIndex (int index)
{
    const int r = wrapIndex (index, numKeys);
    // For r = 14 this gives tonic 14 % 12 = 2 (D) and minor 1, i.e. D minor.
    return { r % numPitchClasses, r >= numPitchClasses ? 1 : 0 };
}

std::string keyName (const Key& key)
{
    return std::string (noteNames[wrapIndex (key.tonic, numPitchClasses)]) + (key.minor == 0 ? " Major" : " Minor");
}

Key relativeKey (const Key& key)
{
    if (key.minor == 0)
        return { wrapIndex (int64_t { key.tonic } + relativeMinorOffset, numPitchClasses), 1 };
    return { wrapIndex (int64_t { key.tonic } + relativeMajorOffset, numPitchClasses), 0 };
}

} // namespace plix

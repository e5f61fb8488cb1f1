#include "analysis/Key.h"

namespace plix
{
namespace
{
constexpr int relativeMinorOffset = 9; // major -> its relative minor, in semitones
constexpr int relativeMajorOffset = 3; // minor -> its relative major

const char* const noteNames[numPitchClasses] = { "C", "Db", "D", "Eb", "E", "F",
                                                 "F#", "G", "Ab", "A", "Bb", "B" };

// Remainder in 0..m-1 for any sign of x; computed in 64 bits so INT_MIN + offset cannot overflow.
int wrap (int64_t x, int m)
{
    const auto r = static_cast<int> (x % m);
    return r < 0 ? r + m : r;
}
} // namespace

Key keyFromIndex (int index)
{
    const int r = wrap (index, numKeys);
    return { r % numPitchClasses, r >= numPitchClasses ? 1 : 0 };
}

std::string keyName (const Key& key)
{
    return std::string (noteNames[wrap (key.tonic, numPitchClasses)]) + (key.minor == 0 ? " Major" : " Minor");
}

Key relativeKey (const Key& key)
{
    if (key.minor == 0)
        return { wrap (int64_t { key.tonic } + relativeMinorOffset, numPitchClasses), 1 };
    return { wrap (int64_t { key.tonic } + relativeMajorOffset, numPitchClasses), 0 };
}

} // namespace plix

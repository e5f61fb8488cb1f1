/*
 * Checks the key helpers against tables of cases: indices wrap into 24 keys, names reduce the
 * tonic modulo 12 and read any non-zero minor flag as minor, and relativeKey pairs each major with
 * the minor nine semitones up.
 */
#include "analysis/Key.h"

#include <gtest/gtest.h>

#include <climits>

namespace plix
{
namespace
{
TEST (Key, FromIndexWrapsIntoTwentyFourKeys)
{
    // Indices reduce into 0..23 before splitting into tonic and mode: -1 gives 23 (tonic 11,
    // minor), INT_MIN leaves 16 (tonic 4, minor) and INT_MAX leaves 7.
    const struct { int index, tonic, minor; } cases[] = {
        { 0, 0, 0 }, { 11, 11, 0 }, { 12, 0, 1 }, { 23, 11, 1 }, { 24, 0, 0 },
        { -1, 11, 1 }, { -24, 0, 0 }, { -13, 11, 0 }, { 49, 1, 0 },
        { INT_MIN, 4, 1 }, { INT_MAX, 7, 0 },
    };
    for (const auto& c : cases)
    {
        const Key k = keyFromIndex (c.index);
        EXPECT_EQ (c.tonic, k.tonic) << c.index;
        EXPECT_EQ (c.minor, k.minor) << c.index;
    }
}

TEST (Key, NamesWrapTonicAndReadAnyNonZeroAsMinor)
{
    // Names use flats except F#, and INT_MIN reduces to tonic 4, E.
    const struct { Key key; const char* name; } cases[] = {
        { { 0, 0 }, "C Major" }, { { 1, 1 }, "Db Minor" }, { { 6, 0 }, "F# Major" },
        { { 9, 1 }, "A Minor" }, { { -1, 0 }, "B Major" }, { { 12, 2 }, "C Minor" },
        { { 13, 0 }, "Db Major" }, { { 3, -1 }, "Eb Minor" }, { { 8, 0 }, "Ab Major" },
        { { 10, 0 }, "Bb Major" }, { { INT_MIN, 0 }, "E Major" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.name, keyName (c.key)) << c.key.tonic << "/" << c.key.minor;
}

TEST (Key, RelativeKeys)
{
    // Tonics reduce before the interval is added, so INT_MAX gives 7: major 7 + 9 = 16 wraps to 4
    // minor, and minor 7 + 3 gives 10 major.
    const struct { Key in, out; } cases[] = {
        { { 0, 0 }, { 9, 1 } }, { { 9, 1 }, { 0, 0 } }, { { 11, 0 }, { 8, 1 } },
        { { 2, 1 }, { 5, 0 } }, { { -3, 0 }, { 6, 1 } }, { { 10, 7 }, { 1, 0 } },
        { { INT_MAX, 0 }, { 4, 1 } }, { { INT_MAX, 1 }, { 10, 0 } },
    };
    for (const auto& c : cases)
    {
        const Key r = relativeKey (c.in);
        EXPECT_EQ (c.out.tonic, r.tonic) << c.in.tonic << "/" << c.in.minor;
        EXPECT_EQ (c.out.minor, r.minor) << c.in.tonic << "/" << c.in.minor;
    }
}

TEST (Key, RelativeOfRelativeIsIdentityForAllKeys)
{
    for (int i = 0; i < numKeys; ++i)
    {
        const Key k = keyFromIndex (i);
        const Key back = relativeKey (relativeKey (k));
        EXPECT_EQ (k.tonic, back.tonic) << i;
        EXPECT_EQ (k.minor, back.minor) << i;
    }
}

} // namespace
} // namespace plix

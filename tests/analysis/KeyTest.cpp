#include "analysis/Key.h"

#include <climits>
#include <gtest/gtest.h>

namespace plix
{
namespace
{
struct IndexCase { int index; int tonic; int minor; };

TEST (KeyTest, KeyFromIndexWrapsIntoTheTwentyFourKeys)
{
    const IndexCase cases[] = { { 0, 0, 0 }, { 11, 11, 0 }, { 12, 0, 1 }, { 23, 11, 1 },
                                { 24, 0, 0 }, { -1, 11, 1 }, { -24, 0, 0 }, { INT_MIN, 16 % 12, 1 } };
    for (const auto& c : cases)
    {
        const Key k = keyFromIndex (c.index);
        EXPECT_EQ (k.tonic, c.tonic) << c.index;
        EXPECT_EQ (k.minor, c.minor) << c.index;
    }
}

TEST (KeyTest, KeyNameUsesTheNoteTableAndModeSuffix)
{
    const std::pair<Key, const char*> cases[] = {
        { { 0, 0 }, "C Major" }, { { 1, 1 }, "Db Minor" }, { { 6, 0 }, "F# Major" }, { { 9, 1 }, "A Minor" },
        { { -1, 0 }, "B Major" }, { { 12, 2 }, "C Minor" }, { { 13, 0 }, "Db Major" }, { { INT_MIN, 0 }, "E Major" },
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ (keyName (key), name);
}

TEST (KeyTest, RelativeKeyMapsMajorAndMinor)
{
    const std::pair<Key, Key> cases[] = {
        { { 0, 0 }, { 9, 1 } }, { { 9, 1 }, { 0, 0 } }, { { 11, 0 }, { 8, 1 } }, { { 2, 1 }, { 5, 0 } },
        { { -3, 0 }, { 6, 1 } }, { { 5, 7 }, { 8, 0 } }, { { INT_MAX, 0 }, { 4, 1 } },
    };
    for (const auto& [in, out] : cases)
    {
        const Key r = relativeKey (in);
        EXPECT_EQ (r.tonic, out.tonic) << in.tonic << "/" << in.minor;
        EXPECT_EQ (r.minor, out.minor) << in.tonic << "/" << in.minor;
    }
}

TEST (KeyTest, RelativeOfRelativeIsTheKeyItself)
{
    for (int index = 0; index < 24; ++index)
    {
        const Key k = keyFromIndex (index);
        const Key back = relativeKey (relativeKey (k));
        EXPECT_EQ (back.tonic, k.tonic);
        EXPECT_EQ (back.minor, k.minor);
    }
}
} // namespace
} // namespace plix

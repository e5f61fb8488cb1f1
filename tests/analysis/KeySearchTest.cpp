/*
 * Checks the numbered key profile tables and the key search that scores against them. The table
 * tests read every weight of each set and how out-of-range indices fall back. The Pearson tests
 * pin the correlation used as the score. The search tests build chroma vectors from rotated
 * profile rows with a helper that is independent of the search, then check the best and runner-up
 * keys, their scores, and how ties and flat input are resolved. The tests treat key index 12 *
 * mode + tonic, with major as mode 0.
 */
#include "analysis/KeyProfiles.h"
#include "analysis/KeySearch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace plix
{
namespace
{
// Template of key index i, built independently of the search.
void rotatedRow (const double* row, int tonic, double* out)
{
    // Rotates a 12-weight row so that the tonic's weight lands on pitch class tonic. With tonic 7,
    // row[0] goes to out[7] and row[5] to out[0]. tonic must not be negative, or the modulo leaves
    // the range.
    for (int pc = 0; pc < 12; ++pc)
        out[(pc + tonic) % 12] = row[pc];
}

TEST (KeyProfiles, TableAsPrintedAndIndexFallback)
{
    // Indices 5, 1000 and -1 lie outside the five sets and are expected to return the last set,
    // mix.
    const struct { int index; const char* name; double major0, minor11; } cases[] = {
        { 0, "krumhansl", 6.35, 3.17 }, { 1, "temperley", 0.748, 0.330 }, { 2, "shaath", 6.6, 3.2 },
        { 3, "edm", 11.20, 7.35 },      { 4, "mix", 17.82, 5.47 },        { 5, "mix", 17.82, 5.47 },
        { 1000, "mix", 17.82, 5.47 },   { -1, "mix", 17.82, 5.47 },
    };
    for (const auto& c : cases)
    {
        const auto& set = getKeyProfileSet (c.index);
        EXPECT_STREQ (c.name, set.name) << c.index;
        EXPECT_EQ (c.major0, set.majorWeights[0]) << c.index;
        EXPECT_EQ (c.minor11, set.minorWeights[11]) << c.index;
    }

    // Row sums as documented: edm is in percent; mix rows were scaled to 100 before rounding.
    const struct { int index; double major, minor, tolerance; } sums[] = {
        { 3, 100.01, 100.00, 1e-9 }, { 4, 100.0, 100.0, 0.06 },
        { 0, 41.79, 44.51, 1e-9 },   { 1, 4.246, 4.183, 1e-9 }, { 2, 42.5, 46.1, 1e-9 },
    };
    for (const auto& s : sums)
    {
        double major = 0.0, minor = 0.0;
        for (int i = 0; i < 12; ++i)
        {
            major += getKeyProfileSet (s.index).majorWeights[i];
            minor += getKeyProfileSet (s.index).minorWeights[i];
        }
        EXPECT_NEAR (s.major, major, s.tolerance) << s.index;
        EXPECT_NEAR (s.minor, minor, s.tolerance) << s.index;
    }
    // Spot checks of inner cells, where a transposed digit would hide from the sums.
    EXPECT_EQ (12.69, getKeyProfileSet (4).minorWeights[3]);
    EXPECT_EQ (0.618, getKeyProfileSet (1).minorWeights[3]);
    EXPECT_EQ (10.03, getKeyProfileSet (3).majorWeights[4]);
    EXPECT_EQ (4.3, getKeyProfileSet (2).minorWeights[10]);
    EXPECT_EQ (2.52, getKeyProfileSet (0).majorWeights[6]);
}

TEST (KeyProfiles, EveryCellOfEverySet)
{
    // All 120 weights, so that two cells swapped within a row, or a row of one mode given to the other,
    // cannot hide behind the row sums and spot checks above.
    const struct { int set; bool minor; double weights[12]; } rows[] = {
        { 0, false, { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 } },
        { 0, true, { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 } },
        { 1, false, { 0.748, 0.060, 0.488, 0.082, 0.670, 0.460, 0.096, 0.715, 0.104, 0.366, 0.057, 0.400 } },
        { 1, true, { 0.712, 0.084, 0.474, 0.618, 0.049, 0.460, 0.105, 0.747, 0.404, 0.067, 0.133, 0.330 } },
        { 2, false, { 6.6, 2.0, 3.5, 2.3, 4.6, 4.0, 2.5, 5.2, 2.4, 3.7, 2.3, 3.4 } },
        { 2, true, { 6.5, 2.7, 3.5, 5.4, 2.6, 3.5, 2.5, 5.2, 4.0, 2.7, 4.3, 3.2 } },
        { 3, false, { 11.20, 6.07, 9.55, 6.71, 10.03, 8.38, 7.19, 11.31, 6.31, 8.70, 6.48, 8.08 } },
        { 3, true, { 12.23, 6.99, 8.51, 9.05, 7.32, 8.25, 6.42, 10.69, 7.17, 6.99, 9.03, 7.35 } },
        { 4, false, { 17.82, 2.43, 9.91, 3.85, 12.58, 9.23, 4.87, 15.42, 3.49, 9.12, 3.54, 7.73 } },
        { 4, true, { 19.94, 3.86, 7.90, 12.69, 4.17, 7.49, 2.56, 14.83, 6.85, 3.86, 10.37, 5.47 } },
    };
    for (const auto& row : rows)
    {
        const auto& set = getKeyProfileSet (row.set);
        const double* const weights = row.minor ? set.minorWeights : set.majorWeights;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (row.weights[i], weights[i]) << "set " << row.set << (row.minor ? " minor" : " major") << " cell " << i;
    }
}

TEST (Pearson, KnownValuesAndNoVariance)
{
    // Pearson correlation is unchanged by a positive affine map, so 3a - 7 scores 1 like a itself.
    // A constant vector has no variance and must give exactly 0 in either argument.
    const double a[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    double reversed[12], flat[12], scaled[12];
    for (int i = 0; i < 12; ++i)
    {
        reversed[i] = 12 - i;
        flat[i] = 0.25;
        scaled[i] = 3.0 * a[i] - 7.0;
    }
    EXPECT_NEAR (1.0, pearsonCorrelation (a, a), 1e-15);
    EXPECT_NEAR (-1.0, pearsonCorrelation (a, reversed), 1e-15);
    EXPECT_NEAR (1.0, pearsonCorrelation (a, scaled), 1e-15);
    EXPECT_EQ (0.0, pearsonCorrelation (a, flat));
    EXPECT_EQ (0.0, pearsonCorrelation (flat, a));
}

TEST (KeySearch, RotatedRowsFindTheirKeyInEverySet)
{
    // Every rotated major and minor row of every set must find its own key with correlation 1. The
    // reported best score must equal that key's entry in scores.
    for (int setIndex = 0; setIndex < numKeyProfileSets; ++setIndex)
        for (int i = 0; i < numKeys; ++i)
        {
            const auto& set = getKeyProfileSet (setIndex);
            const Key key = keyFromIndex (i);
            double chroma[12];
            rotatedRow (key.minor ? set.minorWeights : set.majorWeights, key.tonic, chroma);
            const auto r = findBestKeys (chroma, setIndex);
            EXPECT_EQ (key.tonic, r.best.tonic) << setIndex << "/" << i;
            EXPECT_EQ (key.minor, r.best.minor) << setIndex << "/" << i;
            EXPECT_NEAR (1.0, r.bestScore, 1e-12);
            EXPECT_EQ (r.scores[i], r.bestScore);
        }
}

TEST (KeySearch, MixMajorOnGGivesGMajorAndSecondIsBestOfTheRest)
{
    double chroma[12];
    // Moves the major row of the mix set to tonic 7, G.
    rotatedRow (getKeyProfileSet (4).majorWeights, 7, chroma);
    const auto r = findBestKeys (chroma, 4);
    EXPECT_EQ (7, r.best.tonic);
    EXPECT_EQ (0, r.best.minor);
    EXPECT_NEAR (1.0, r.bestScore, 1e-12);

    // Recomputes the runner-up as the highest score among all keys except the best. The strict
    // comparison keeps the earlier index on ties.
    int expectedSecond = -1;
    for (int i = 0; i < numKeys; ++i)
        if (i != 7 && (expectedSecond < 0 || r.scores[i] > r.scores[expectedSecond]))
            expectedSecond = i;
    const Key second = keyFromIndex (expectedSecond);
    EXPECT_EQ (second.tonic, r.second.tonic);
    EXPECT_EQ (second.minor, r.second.minor);
    EXPECT_EQ (r.scores[expectedSecond], r.secondScore);
    // The relative minor shares the scale, so it should be the runner-up here.
    EXPECT_EQ (4, r.second.tonic);
    EXPECT_EQ (1, r.second.minor);
}

TEST (KeySearch, OffsetAndPositiveScaleChangeNoScore)
{
    // Adding 3.5 to every bin or scaling by 40 must leave every key's correlation unchanged, so
    // the chroma need not be normalised before the search.
    const double chroma[12] = { 0.2, 0.01, 0.1, 0.03, 0.15, 0.09, 0.02, 0.18, 0.04, 0.1, 0.03, 0.05 };
    double shifted[12], scaled[12];
    for (int i = 0; i < 12; ++i)
    {
        shifted[i] = chroma[i] + 3.5;
        scaled[i] = chroma[i] * 40.0;
    }
    const auto base = findBestKeys (chroma, 4);
    for (const double* variant : { static_cast<const double*> (shifted), static_cast<const double*> (scaled) })
    {
        const auto r = findBestKeys (variant, 4);
        for (int i = 0; i < numKeys; ++i)
            EXPECT_NEAR (base.scores[i], r.scores[i], 1e-12) << i;
        EXPECT_EQ (base.best.tonic, r.best.tonic);
        EXPECT_EQ (base.best.minor, r.best.minor);
    }
}

TEST (KeySearch, FlatChromaGivesCMajorThenDbMajor)
{
    // Zero and flat chroma have no variance, so every score is 0. The expected result shows ties
    // going to the lowest index: C major best, then D-flat major.
    const double zeros[12] = {};
    double flat[12];
    for (double& v : flat)
        v = 1.0 / 12.0;
    for (const double* chroma : { zeros, static_cast<const double*> (flat) })
    {
        const auto r = findBestKeys (chroma, 4);
        EXPECT_EQ (0, r.best.tonic);
        EXPECT_EQ (0, r.best.minor);
        EXPECT_EQ (1, r.second.tonic);
        EXPECT_EQ (0, r.second.minor);
        EXPECT_EQ (0.0, r.bestScore);
        EXPECT_EQ (0.0, r.secondScore);
        for (double s : r.scores)
            EXPECT_EQ (0.0, s);
    }
}

TEST (KeySearch, FirstKeyNeverBeatenLeavesSecondToTheBestOfTheRest)
{
    // Puts the best key at the first index of each mode, C major (0) or C minor (12). The
    // runner-up must still be the best of the other keys, recomputed as above.
    for (int mode = 0; mode < 2; ++mode)
    {
        const auto& set = getKeyProfileSet (4);
        double chroma[12];
        rotatedRow (mode == 0 ? set.majorWeights : set.minorWeights, 0, chroma);
        const auto r = findBestKeys (chroma, 4);
        const int bestIndex = 12 * mode;
        int expectedSecond = -1;
        for (int i = 0; i < numKeys; ++i)
            if (i != bestIndex && (expectedSecond < 0 || r.scores[i] > r.scores[expectedSecond]))
                expectedSecond = i;
        EXPECT_EQ (keyFromIndex (bestIndex).tonic, r.best.tonic);
        EXPECT_EQ (keyFromIndex (bestIndex).minor, r.best.minor);
        EXPECT_EQ (keyFromIndex (expectedSecond).tonic, r.second.tonic) << mode;
        EXPECT_EQ (keyFromIndex (expectedSecond).minor, r.second.minor) << mode;
        EXPECT_EQ (r.scores[expectedSecond], r.secondScore);
    }
}

} // namespace
} // namespace plix

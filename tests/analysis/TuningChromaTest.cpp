/*
 * Tests the key analyser's tuning estimate and chroma fold by writing directly into its cents
 * histogram, running profile and stored frame profiles, then reading estimateTuningCents,
 * foldToChroma, getChroma and getWeightedChroma. The histogram cases expect one tuning value in
 * cents in [-50, 50) that every fold then applies. The fold cases put mass in one profile bin and
 * expect it to move by that tuning and be shared between neighbouring pitch classes. analyseTone
 * runs prepare, pushSamples and flush on a synthetic tone, so a real analysis fills the histogram
 * and profile before the checks.
 */
#include "analysis/KeyAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace plix
{
namespace
{
// One tuning case: sparse values written into an otherwise zero histogram, and the cents the
// estimate must return exactly.
struct HistogramCase
{
    const char* name;
    std::vector<std::pair<int, double>> bins; // all other bins 0
    double cents;
};

TEST (Tuning, SmoothedHistogramPeak)
{
    // The expected values read bin b as b cents up to 49 and as b - 100 from 50 (bin 99 gives -1).
    // Two equal neighbours give their midpoint, so bins 99 and 0 give -0.5. Empty and negative
    // histograms give 0.
    const HistogramCase cases[] = {
        { "empty", {}, 0.0 },
        { "bin 0", { { 0, 1.0 } }, 0.0 },
        { "bin 7", { { 7, 2.5 } }, 7.0 },
        { "bin 49", { { 49, 1.0 } }, 49.0 },
        { "bin 50", { { 50, 1.0 } }, -50.0 },
        { "bin 99", { { 99, 1.0 } }, -1.0 },
        { "bins 20+21", { { 20, 1.0 }, { 21, 1.0 } }, 20.5 },
        { "bins 99+0", { { 99, 1.0 }, { 0, 1.0 } }, -0.5 },
        { "bins 49+50", { { 49, 1.0 }, { 50, 1.0 } }, 49.5 },
        // Smoothed 26, 29, 24 at bins 15..17: the kernel's edge at 6 bins shapes the vertex.
        { "bins 10+16", { { 10, 1.0 }, { 16, 4.0 } }, 15.875 },
        { "negative mass", { { 30, -1.0 } }, 0.0 },
    };
    for (const auto& c : cases)
    {
        // A fresh analyser per case, so no mass from an earlier case stays in the histogram.
        KeyAnalyser ka;
        for (const auto& [bin, value] : c.bins)
            ka.centsHistogram[static_cast<size_t> (bin)] = value;
        // EXPECT_EQ compares exactly; every expected value is a sum of halves or eighths, so it is
        // exact in binary.
        EXPECT_EQ (c.cents, ka.estimateTuningCents()) << c.name;
    }
}

TEST (Tuning, UniformHistogramGivesZero)
{
    KeyAnalyser ka;
    // Every bin equal leaves no peak to find, and the test expects 0 cents.
    ka.centsHistogram.fill (0.37);
    EXPECT_EQ (0.0, ka.estimateTuningCents());
}

TEST (Tuning, ResultStaysInHalfOpenRange)
{
    // Two bins around the wrap: 49.5 folds to -50.5, which must not escape below -50.
    KeyAnalyser ka;
    // Each j puts a peak at j with a half-height neighbour above it; the modulus wraps that
    // neighbour of the last bin to bin 0, so the wrap itself is one of the checked positions.
    for (int j = 0; j < centsBinCount; ++j)
    {
        // The same analyser is reused, so the previous iteration's two bins are cleared first.
        ka.centsHistogram.fill (0.0);
        ka.centsHistogram[static_cast<size_t> (j)] = 1.0;
        ka.centsHistogram[static_cast<size_t> ((j + 1) % centsBinCount)] = 0.5;
        const double cents = ka.estimateTuningCents();
        EXPECT_GE (cents, -50.0) << j;
        EXPECT_LT (cents, 50.0) << j;
    }
}

struct FoldCase
{
    const char* name;
    // With -1 the histogram stays empty, which the tuning cases read as 0 cents.
    int tuningBin; // histogram bin holding all mass, or -1 for an empty histogram
    int profileBin;
    std::vector<std::pair<int, double>> chroma;
};

TEST (Chroma, FoldMovesBinsByTheTuningAndSharesBetweenSemitones)
{
    // The expected values put ten profile bins in each semitone, bin 90 being A. Bin 45 sits half
    // way between E and F and splits 0.5/0.5. Bin 115 splits between B and C, wrapping to 0. With
    // +20 cents, bin 2 lands on C, and bin 0 is 0.2 semitone below C, giving 0.2 to B. Bin 70
    // reads as -30 cents, so bin 117 lands on C and bin 119 is 0.2 above it.
    const FoldCase cases[] = {
        { "in tune, on C", -1, 0, { { 0, 1.0 } } },
        { "in tune, on A", -1, 90, { { 9, 1.0 } } },
        { "in tune, half way E-F", 0, 45, { { 4, 0.5 }, { 5, 0.5 } } },
        { "in tune, half way B-C", 0, 115, { { 11, 0.5 }, { 0, 0.5 } } },
        { "20 cents sharp, bin 2", 20, 2, { { 0, 1.0 } } },
        { "20 cents sharp, bin 0", 20, 0, { { 0, 0.8 }, { 11, 0.2 } } },
        { "30 cents flat, bin 117", 70, 117, { { 0, 1.0 } } },
        { "30 cents flat, bin 119", 70, 119, { { 0, 0.8 }, { 1, 0.2 } } },
    };
    for (const auto& c : cases)
    {
        KeyAnalyser ka;
        if (c.tuningBin >= 0)
            ka.centsHistogram[static_cast<size_t> (c.tuningBin)] = 1.0;
        PitchClassProfile p {};
        // A mass of 3 rather than 1 shows that the fold normalises: the expected shares sum to 1
        // whatever the input mass.
        p[static_cast<size_t> (c.profileBin)] = 3.0;
        const Chroma chroma = ka.foldToChroma (p);
        Chroma expected {};
        for (const auto& [pc, share] : c.chroma)
            expected[static_cast<size_t> (pc)] = share;
        for (int pc = 0; pc < numPitchClasses; ++pc)
            EXPECT_NEAR (expected[static_cast<size_t> (pc)], chroma[static_cast<size_t> (pc)], 1e-12) << c.name << " pc " << pc;
    }
}

TEST (Chroma, EmptyProfileFoldsToZerosAndGetChromaUsesRunningProfile)
{
    KeyAnalyser ka;
    // A fresh analyser has an all-zero profile, and its chroma is expected to be all zeros.
    const Chroma zero = ka.getChroma();
    for (double v : zero)
        EXPECT_EQ (0.0, v);

    for (int i = 0; i < profileBinCount; ++i)
        ka.profile[static_cast<size_t> (i)] = 1.0 + (i * 7) % 13;
    const Chroma c = ka.getChroma();
    const Chroma f = ka.foldToChroma (ka.profile);
    double sum = 0.0;
    for (int pc = 0; pc < numPitchClasses; ++pc)
    {
        // An exact match: getChroma must give the same fold of the running profile, with the same
        // tuning, as foldToChroma.
        EXPECT_EQ (f[static_cast<size_t> (pc)], c[static_cast<size_t> (pc)]);
        sum += c[static_cast<size_t> (pc)];
    }
    EXPECT_NEAR (1.0, sum, 1e-12);

    // A fold without positive mass is returned as it stands.
    PitchClassProfile negative {};
    // The only mass is negative, so the fold has no positive total to divide by.
    negative[0] = -2.0;
    EXPECT_EQ (-2.0, ka.foldToChroma (negative)[0]);
}

// A tone exactly on transform bin 640, played at a rate that puts it at the given pitch.
void analyseTone (KeyAnalyser& ka, double midiPitch, bool keepFrames, int frames)
{
    // A sample rate of hz * n / bin puts the tone exactly on bin 640: MIDI 69 gives 440 Hz and a
    // rate of 440 * 16384 / 640 = 11264 Hz.
    const int n = 16384, bin = 640;
    const double hz = 440.0 * std::pow (2.0, (midiPitch - 69.0) / 12.0);
    KeySettings s;
    s.keepFrameProfiles = keepFrames;
    ka.prepare (hz * n / bin, s);
    // Room for frames windows of n samples, each step being hopSize; the tests assert those frame
    // counts.
    const int total = n + (frames - 1) * s.hopSize;
    std::vector<float> x (static_cast<size_t> (total));
    for (int i = 0; i < total; ++i)
        x[static_cast<size_t> (i)] = 0.4f * static_cast<float> (std::sin (2.0 * M_PI * bin * (i % n) / n));
    ka.pushSamples (x.data(), total);
    ka.flush();
}

TEST (Chroma, DetunedToneIsCorrectedOntoItsPitchClass)
{
    // 69.25 spreads over profile bins 92 and 93, each 0.05 semitone off A after the shift,
    // so A keeps 0.95; the other two land on a single profile bin that shifts onto the grid.
    const struct { double midi, cents; int pitchClass; double share; } cases[] = {
        { 69.25, 25.0, 9, 0.95 }, { 60.0 - 0.4, -40.0, 0, 1.0 }, { 64.1, 10.0, 4, 1.0 },
    };
    for (const auto& c : cases)
    {
        KeyAnalyser ka;
        // The cents follow from the pitches: 60 - 0.4 is 40 cents flat, and 64.1 is 10 cents
        // sharp.
        analyseTone (ka, c.midi, false, 2);
        ASSERT_EQ (2, ka.voicedFrames);
        // A real spectrum is analysed here, so the tuning is only checked to 1e-3 cents.
        EXPECT_NEAR (c.cents, ka.estimateTuningCents(), 1e-3) << c.midi;
        const Chroma chroma = ka.getChroma();
        EXPECT_NEAR (c.share, chroma[static_cast<size_t> (c.pitchClass)], 1e-4) << c.midi;
    }
}

TEST (Chroma, WeightedChromaOfStoredFrames)
{
    KeyAnalyser ka;
    // keepFrames stores each frame's profile, so getWeightedChroma has three frames to weight.
    analyseTone (ka, 69.25, true, 3);
    ASSERT_EQ (3, ka.getNumStoredFrames());
    const Chroma plain = ka.getChroma();

    // Equal weights should reproduce the plain chroma; the tolerance allows for the stored frames
    // being float values.
    const Chroma ones = ka.getWeightedChroma ({ 1.0, 1.0, 1.0 });
    for (int pc = 0; pc < numPitchClasses; ++pc)
        EXPECT_NEAR (plain[static_cast<size_t> (pc)], ones[static_cast<size_t> (pc)], 1e-6);

    // Weights that do not fit the stored frames fall back to the running profile exactly.
    for (const std::vector<double>& bad : { std::vector<double> {}, std::vector<double> { 1.0, 2.0 },
                                            std::vector<double> { 1.0, 1.0, 1.0, 1.0 } })
    {
        const Chroma c = ka.getWeightedChroma (bad);
        for (int pc = 0; pc < numPitchClasses; ++pc)
            EXPECT_EQ (plain[static_cast<size_t> (pc)], c[static_cast<size_t> (pc)]) << bad.size();
    }
}

TEST (Chroma, NoStoredFramesAndNoWeightsGiveThePlainChroma)
{
    KeyAnalyser ka;
    // Without keepFrames nothing is stored, and empty weights must still give the plain chroma
    // exactly.
    analyseTone (ka, 64.1, false, 2);
    ASSERT_EQ (0, ka.getNumStoredFrames());
    const Chroma plain = ka.getChroma();
    const Chroma c = ka.getWeightedChroma ({});
    EXPECT_NEAR (1.0, plain[4], 1e-4);
    for (int pc = 0; pc < numPitchClasses; ++pc)
        EXPECT_EQ (plain[static_cast<size_t> (pc)], c[static_cast<size_t> (pc)]) << pc;
}

TEST (Chroma, WeightsSelectFramesAndTuningComesFromTheWholeHistogram)
{
    // Overwrite the stored frames with known profiles to see the weighting itself.
    KeyAnalyser ka;
    analyseTone (ka, 69.0, true, 2);
    ASSERT_EQ (2, ka.getNumStoredFrames());
    // Bin 10 alone sets +10 cents, and the test expects it to apply to every weighted fold,
    // whichever frames the weights select.
    ka.centsHistogram.fill (0.0);
    ka.centsHistogram[10] = 1.0; // +10 cents for every fold
    // Frames lie one after another, profileBinCount values each, so frame 1 starts at index
    // profileBinCount.
    std::fill (ka.frameProfiles.begin(), ka.frameProfiles.end(), 0.0f);
    ka.frameProfiles[1] = 1.0f;                    // frame 0: 0.1 semitone above C
    ka.frameProfiles[profileBinCount + 41] = 1.0f; // frame 1: 0.1 semitone above E

    // Weights of 1 and 3 give C 0.25 and E 0.75, and weights of 0 and 2 give E 1.0: the weighted
    // mix is normalised, so only the ratio of the weights matters.
    const struct { double w0, w1; double c, e; } cases[] = {
        { 1.0, 0.0, 1.0, 0.0 }, { 0.0, 2.0, 0.0, 1.0 }, { 1.0, 3.0, 0.25, 0.75 },
    };
    for (const auto& c : cases)
    {
        const Chroma chroma = ka.getWeightedChroma ({ c.w0, c.w1 });
        EXPECT_NEAR (c.c, chroma[0], 1e-12);
        EXPECT_NEAR (c.e, chroma[4], 1e-12);
    }
}

} // namespace
} // namespace plix

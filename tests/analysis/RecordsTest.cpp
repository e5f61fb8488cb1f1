/*
 * Pins the defaults of the analysis settings and of an empty result, and checks that copying a
 * result gives the copy its own frame profiles.
 */
#include "analysis/AnalysisResult.h"
#include "analysis/AnalysisSettings.h"

#include <gtest/gtest.h>

namespace plix
{
namespace
{
TEST (Records, SettingsDefaults)
{
    const AnalysisSettings s;
    EXPECT_EQ (4, s.profileSet);
    EXPECT_TRUE (s.tempoEnabled);
    EXPECT_EQ (11025.0, s.analysisRate);
    EXPECT_EQ (0.0, s.downbeatWeight);

    // The key and tempo groups are separate sub-records, so each default is checked through its
    // own member.
    EXPECT_EQ (14, s.key.fftOrder);
    EXPECT_EQ (4096, s.key.hopSize);
    EXPECT_EQ (45.0, s.key.minFrequency);
    EXPECT_EQ (3500.0, s.key.maxFrequency);
    EXPECT_EQ (2.0, s.key.peakThreshold);
    EXPECT_EQ (0.5, s.key.magnitudeExponent);
    EXPECT_EQ (0.001, s.key.silenceRms);
    EXPECT_EQ (1.0, s.key.tonalnessExponent);
    EXPECT_FALSE (s.key.keepFrameProfiles);

    // Order 9 matches the 512-sample tempo frame used in the tempo tests, so a hop of 64 gives
    // eight hops per frame.
    EXPECT_EQ (9, s.tempo.fftOrder);
    EXPECT_EQ (64, s.tempo.hopSize);
    EXPECT_EQ (60.0, s.tempo.minBpm);
    EXPECT_EQ (200.0, s.tempo.maxBpm);
    EXPECT_EQ (110.0, s.tempo.preferredBpm);
    EXPECT_EQ (64.0, s.tempo.maxLoopSeconds);
    EXPECT_EQ (7.5, s.tempo.minPeakiness);
}

TEST (Records, ResultStartsEmptyWithReference440)
{
    // A default result reads as not valid, with every score, tuning and tempo value at zero;
    // referenceHz, at 440, is its only non-zero number.
    const AnalysisResult r;
    EXPECT_FALSE (r.valid);
    EXPECT_EQ (0, r.key.tonic);
    EXPECT_EQ (0, r.key.minor);
    EXPECT_EQ (0, r.secondKey.tonic);
    EXPECT_EQ (0, r.secondKey.minor);
    EXPECT_EQ (0.0, r.keyScore);
    EXPECT_EQ (0.0, r.secondKeyScore);
    // Every element of the fixed arrays is checked, whatever their length.
    for (double v : r.keyScores)
        EXPECT_EQ (0.0, v);
    for (double v : r.chroma)
        EXPECT_EQ (0.0, v);
    EXPECT_EQ (0.0, r.tuningCents);
    EXPECT_EQ (440.0, r.referenceHz);
    EXPECT_FALSE (r.tempoValid);
    EXPECT_EQ (0.0, r.bpm);
    EXPECT_EQ (0.0, r.rawBpm);
    EXPECT_FALSE (r.bpmFromLoop);
    EXPECT_EQ (0.0, r.onsetPeakiness);
    EXPECT_EQ (0.0, r.durationSeconds);
    EXPECT_EQ (0, r.voicedFrames);
    EXPECT_FALSE (r.downbeatWeighted);
    EXPECT_EQ (0.0, r.barSeconds);
    EXPECT_EQ (0.0, r.barPhaseSeconds);
    EXPECT_TRUE (r.frameProfiles.empty());
    EXPECT_EQ (0, r.binsPerFrame);
}

TEST (Records, ResultCopiesOwnTheirProfiles)
{
    AnalysisResult a;
    a.frameProfiles.assign (120, 0.5f);
    a.binsPerFrame = 120;
    // The copy is taken before a changes, so a shared buffer would show 9.0 in b.
    AnalysisResult b = a;
    a.frameProfiles[0] = 9.0f;
    EXPECT_EQ (0.5f, b.frameProfiles[0]);
    EXPECT_EQ (120, b.binsPerFrame);
}

} // namespace
} // namespace plix

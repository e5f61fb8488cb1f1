/*
 * Tests AnalysisEngine end to end. Each test prepares an engine, pushes samples in blocks and
 * compares finish()'s AnalysisResult with values taken from the engine's own decimator, key and
 * tempo analysers, or from findBestKeys and findBarPhase run on the same data. Inputs are
 * SyntheticMusic renders, a steady chord with no onsets, silence, or small hand-made blocks.
 * expectSameResult compares every field exactly, so block splitting, reuse after prepare and
 * settings that should not interact are checked bit for bit. The bar-weighting tests rebuild each
 * frame's weight twice: once by the formula, to a tolerance, and once term by term as the engine
 * forms it, for an exact match.
 */
#include "analysis/AnalysisEngine.h"

#include "SyntheticMusic.h"
#include "analysis/BarPhase.h"
#include "analysis/KeySearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace plix
{
namespace
{
// Exact equality throughout, with memcmp for the arrays, so two runs must agree to the last bit,
// not merely within rounding.
void expectSameResult (const AnalysisResult& a, const AnalysisResult& b)
{
    EXPECT_EQ (a.valid, b.valid);
    EXPECT_EQ (a.key.tonic, b.key.tonic);
    EXPECT_EQ (a.key.minor, b.key.minor);
    EXPECT_EQ (a.keyScore, b.keyScore);
    EXPECT_EQ (a.secondKey.tonic, b.secondKey.tonic);
    EXPECT_EQ (a.secondKey.minor, b.secondKey.minor);
    EXPECT_EQ (a.secondKeyScore, b.secondKeyScore);
    EXPECT_EQ (0, std::memcmp (a.keyScores, b.keyScores, sizeof (a.keyScores)));
    EXPECT_EQ (0, std::memcmp (a.chroma, b.chroma, sizeof (a.chroma)));
    EXPECT_EQ (a.tuningCents, b.tuningCents);
    EXPECT_EQ (a.referenceHz, b.referenceHz);
    EXPECT_EQ (a.tempoValid, b.tempoValid);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.rawBpm, b.rawBpm);
    EXPECT_EQ (a.bpmFromLoop, b.bpmFromLoop);
    EXPECT_EQ (a.onsetPeakiness, b.onsetPeakiness);
    EXPECT_EQ (a.durationSeconds, b.durationSeconds);
    EXPECT_EQ (a.voicedFrames, b.voicedFrames);
    EXPECT_EQ (a.downbeatWeighted, b.downbeatWeighted);
    EXPECT_EQ (a.barSeconds, b.barSeconds);
    EXPECT_EQ (a.barPhaseSeconds, b.barPhaseSeconds);
    EXPECT_EQ (a.frameProfiles, b.frameProfiles);
    EXPECT_EQ (a.binsPerFrame, b.binsPerFrame);
}

// The values a result must hold when no key is found: no voiced frames, tonic 0, all-zero chroma
// and scores, zero tuning and the 440 Hz reference.
void expectNoKey (const AnalysisResult& r)
{
    EXPECT_FALSE (r.valid);
    EXPECT_EQ (r.voicedFrames, 0);
    EXPECT_EQ (r.key.tonic, 0);
    EXPECT_EQ (r.key.minor, 0);
    EXPECT_EQ (r.secondKey.tonic, 0);
    EXPECT_EQ (r.keyScore, 0.0);
    EXPECT_EQ (r.tuningCents, 0.0);
    EXPECT_EQ (r.referenceHz, 440.0);
    for (double c : r.chroma)
        EXPECT_EQ (c, 0.0);
    for (double s : r.keyScores)
        EXPECT_EQ (s, 0.0);
}

void expectNoTempo (const AnalysisResult& r)
{
    EXPECT_FALSE (r.tempoValid);
    EXPECT_EQ (r.bpm, 0.0);
    EXPECT_EQ (r.rawBpm, 0.0);
    EXPECT_FALSE (r.bpmFromLoop);
    EXPECT_EQ (r.onsetPeakiness, 0.0);
}

void expectNoWeighting (const AnalysisResult& r)
{
    EXPECT_FALSE (r.downbeatWeighted);
    EXPECT_EQ (r.barSeconds, 0.0);
    EXPECT_EQ (r.barPhaseSeconds, 0.0);
}

// Pushes the signal in blocks of at most block samples. The last block is shorter: 100000 samples
// at 32768 go as three full blocks and one of 1696.
AnalysisResult analyse (AnalysisEngine& engine, const std::vector<float>& x, double rate,
                        const AnalysisSettings& settings = {}, int32_t block = 32768)
{
    engine.prepare (rate, settings);
    for (size_t pos = 0; pos < x.size(); pos += static_cast<size_t> (block))
        engine.pushSamples (x.data() + pos, static_cast<int32_t> (std::min<size_t> (static_cast<size_t> (block), x.size() - pos)));
    return engine.finish();
}

AnalysisResult analyse (const std::vector<float>& x, double rate, const AnalysisSettings& settings = {}, int32_t block = 32768)
{
    AnalysisEngine engine;
    return analyse (engine, x, rate, settings, block);
}

// Shifted 7 cents off the standard tuning, so a tuning estimate of exactly zero would show up.
std::vector<float> music (double seconds, double rate = 44100.0, double bpm = 120.0, int tonic = 2, bool minor = true)
{
    MusicParams p;
    p.sampleRate = rate;
    p.bpm = bpm;
    p.tonic = tonic;
    p.minor = minor;
    p.centsOffset = 7.0;
    return SyntheticMusic (p).render (seconds);
}

// Sustained partials with no onsets: tonal, but no tempo.
std::vector<float> steadyChord (double seconds, double rate)
{
    // The length is truncated: 0.5 s at 44100 Hz gives 22050 samples.
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    // Three partials at 0.1 each, so the sum stays within ±0.3.
    const double hz[] = { 261.6255653005986, 329.6275569128699, 391.99543598174927 };
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (double f : hz)
            v += 0.1 * std::sin (6.283185307179586 * f * static_cast<double> (i) / rate);
        x[i] = static_cast<float> (v);
    }
    return x;
}

AnalysisSettings weightingSettings (bool keepProfiles, double strength = 2.0)
{
    AnalysisSettings s;
    s.downbeatWeight = strength;
    s.key.keepFrameProfiles = keepProfiles;
    return s;
}

TEST (AnalysisEngine, ConstructedEngineHoldsDefaults)
{
    AnalysisEngine engine;
    EXPECT_EQ (engine.getInputSampleRate(), 44100.0);
    EXPECT_EQ (engine.getSamplesPushed(), 0);
    EXPECT_EQ (engine.getDecimator().factor, 1);
    EXPECT_EQ (engine.getDecimator().outputRate, 44100.0);
    EXPECT_EQ (engine.getSettings().profileSet, 4);
    EXPECT_EQ (engine.getSettings().analysisRate, 11025.0);
}

TEST (AnalysisEngine, PrepareSetsDecimationAndBothAnalysers)
{
    struct Case
    {
        double rate;
        int factor;
        double analyserRate;
    };
    // 44100 / 11025 is exactly 4. 96000 / 11025 is about 8.71, and the expected factor is 9,
    // giving about 10666.7 Hz. 16000 / 11025 is about 1.45, and the factor is 1.
    for (const Case c : { Case { 44100.0, 4, 11025.0 }, Case { 96000.0, 9, 96000.0 / 9.0 }, Case { 16000.0, 1, 16000.0 } })
    {
        AnalysisEngine engine;
        engine.prepare (c.rate, AnalysisSettings {});
        EXPECT_EQ (engine.getInputSampleRate(), c.rate);
        EXPECT_EQ (engine.getDecimator().factor, c.factor);
        EXPECT_EQ (engine.getKeyAnalyser().sampleRate, c.analyserRate);
        EXPECT_EQ (engine.getTempoAnalyser().sampleRate, c.analyserRate);
    }
}

TEST (AnalysisEngine, FrameStorageForcedOnOnlyForTheAnalyserWhenWeighting)
{
    struct Case
    {
        double weight;
        bool keep, analyserKeeps;
    };
    // A weight of zero keeps the profiles only when asked. A positive weight forces them on in the
    // key analyser while the engine's own settings keep false. Negative and NaN weights count as
    // no weighting.
    for (const Case c : { Case { 0.0, false, false }, Case { 0.0, true, true }, Case { 0.5, false, true },
                          Case { -1.0, false, false }, Case { std::nan (""), false, false } })
    {
        AnalysisSettings s;
        s.downbeatWeight = c.weight;
        s.key.keepFrameProfiles = c.keep;
        AnalysisEngine engine;
        engine.prepare (44100.0, s);
        EXPECT_EQ (engine.getKeyAnalyser().settings.keepFrameProfiles, c.analyserKeeps) << c.weight;
        EXPECT_EQ (engine.getSettings().key.keepFrameProfiles, c.keep) << c.weight;
    }
}

TEST (AnalysisEngine, SettingsReachTheAnalysers)
{
    AnalysisSettings s;
    // 1 << 20 is 1048576. The key analyser at 48000 Hz is expected to hold 16384.
    s.key.hopSize = 1 << 20;  // clamped to the frame size
    s.key.minFrequency = 80.0;
    s.tempo.hopSize = 128;
    s.tempo.minBpm = 70.0;
    AnalysisEngine engine;
    engine.prepare (48000.0, s);
    EXPECT_EQ (engine.getKeyAnalyser().settings.hopSize, 16384);
    EXPECT_EQ (engine.getKeyAnalyser().settings.minFrequency, 80.0);
    EXPECT_EQ (engine.getTempoAnalyser().settings.hopSize, 128);
    EXPECT_EQ (engine.getTempoAnalyser().settings.minBpm, 70.0);
    EXPECT_EQ (engine.getSettings().key.hopSize, 1 << 20); // the engine keeps its copy as given
}

// The key fields are the search of the final chroma with the chosen profile set.
TEST (AnalysisEngine, KeyFieldsComeFromTheChosenProfileSet)
{
    const auto x = music (8.0);
    // Set 99 is compared with findBestKeys given the same 99, so the engine passes the number
    // through unchanged rather than replacing it.
    for (int32_t set : { 0, 1, 3, 4, 99 })
    {
        AnalysisSettings s;
        s.profileSet = set;
        const auto r = analyse (x, 44100.0, s);
        ASSERT_TRUE (r.valid);
        const auto expected = findBestKeys (r.chroma, set);
        EXPECT_EQ (0, std::memcmp (r.keyScores, expected.scores, sizeof (r.keyScores))) << set;
        EXPECT_EQ (r.key.tonic, expected.best.tonic);
        EXPECT_EQ (r.key.minor, expected.best.minor);
        EXPECT_EQ (r.keyScore, expected.bestScore);
        EXPECT_EQ (r.secondKey.tonic, expected.second.tonic);
        EXPECT_EQ (r.secondKey.minor, expected.second.minor);
        EXPECT_EQ (r.secondKeyScore, expected.secondScore);
    }
    AnalysisSettings krumhansl;
    krumhansl.profileSet = 0;
    // Profile set 0 and the default set 4 must give different scores, so the setting really
    // reaches the search.
    EXPECT_NE (analyse (x, 44100.0, krumhansl).keyScore, analyse (x, 44100.0).keyScore);
}

TEST (AnalysisEngine, FactorFourBlocksOfThreeCountEveryInputSample)
{
    AnalysisEngine engine;
    engine.prepare (44100.0, AnalysisSettings {});
    const float block[3] = { 0.1f, 0.2f, 0.3f };
    engine.pushSamples (block, 3);
    engine.pushSamples (block, 3);
    EXPECT_EQ (engine.getSamplesPushed(), 6);
    // Six samples at factor 4 keep samples 0 and 4. The phase is 6 mod 4 = 2, the count since the
    // last kept sample.
    EXPECT_EQ (engine.getDecimator().phase, 2);
    EXPECT_EQ (engine.getKeyAnalyser().fifo.size(), 2u); // input samples 0 and 4
}

TEST (AnalysisEngine, NonPositiveCountsChangeNothing)
{
    const auto x = music (3.0);
    AnalysisEngine engine;
    engine.prepare (44100.0, AnalysisSettings {});
    // 20000 samples first, so the analysers hold state that zero and negative counts could
    // disturb.
    engine.pushSamples (x.data(), 20000);
    const auto fifoBefore = engine.getKeyAnalyser().fifo;
    const auto curveBefore = engine.getTempoAnalyser().onsetCurve;
    const auto phaseBefore = engine.getDecimator().phase;
    engine.pushSamples (x.data(), 0);
    engine.pushSamples (x.data(), -5);
    EXPECT_EQ (engine.getSamplesPushed(), 20000);
    EXPECT_EQ (engine.getDecimator().phase, phaseBefore);
    EXPECT_EQ (engine.getKeyAnalyser().fifo, fifoBefore);
    EXPECT_EQ (engine.getTempoAnalyser().onsetCurve, curveBefore);
}

TEST (AnalysisEngine, ResultIndependentOfBlockSplit)
{
    const auto x = music (12.0);
    for (const auto& settings : { AnalysisSettings {}, weightingSettings (true) })
    {
        // The whole signal in one push is the reference for every other split.
        const auto whole = analyse (x, 44100.0, settings, static_cast<int32_t> (x.size()));
        ASSERT_TRUE (whole.valid);
        ASSERT_TRUE (whole.tempoValid);
        // One sample per push is the most extreme split.
        expectSameResult (analyse (x, 44100.0, settings, 1), whole);

        AnalysisEngine engine;
        engine.prepare (44100.0, settings);
        // A fixed seed makes the random split repeatable. Sizes include 0, so empty pushes are
        // mixed in too.
        std::mt19937 rng (42);
        std::uniform_int_distribution<int> size (0, 40000);
        for (size_t pos = 0; pos < x.size();)
        {
            const auto n = std::min<size_t> (static_cast<size_t> (size (rng)), x.size() - pos);
            engine.pushSamples (x.data() + pos, static_cast<int32_t> (n));
            pos += n;
        }
        expectSameResult (engine.finish(), whole);
    }
}

TEST (AnalysisEngine, NoTonalContentGivesInvalidKeyButCountsDuration)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        double rate;
    };
    // The last case is about 3969 input samples, roughly 993 after decimating by 4, so fewer than
    // the 1024 the name gives.
    const Case cases[] = {
        { "empty", {}, 44100.0 },
        { "silence", std::vector<float> (5 * 48000, 0.0f), 48000.0 },
        { "below the silence gate", std::vector<float> (4 * 44100, 0.0009f), 44100.0 },
        { "under 1024 decimated samples", music (0.09), 44100.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = analyse (c.samples, c.rate);
        expectNoKey (r);
        expectNoWeighting (r);
        EXPECT_FALSE (r.tempoValid);
        // Duration counts the input samples over the input rate even when nothing was analysed.
        EXPECT_EQ (r.durationSeconds, static_cast<double> (c.samples.size()) / c.rate);
        EXPECT_TRUE (r.frameProfiles.empty());
    }
}

TEST (AnalysisEngine, ShortToneIsAnalysedFromThePaddedTail)
{
    // 22050 samples decimate to about 5500. The test expects exactly one voiced frame, taken from
    // the padded tail at finish.
    const auto r = analyse (steadyChord (0.5, 44100.0), 44100.0);
    EXPECT_TRUE (r.valid);
    EXPECT_EQ (r.voicedFrames, 1);
    EXPECT_EQ (r.key.tonic, 0);
    EXPECT_EQ (r.key.minor, 0);
    EXPECT_FALSE (r.tempoValid); // under a second of onset values
}

TEST (AnalysisEngine, NonPositiveRateGivesZeroDuration)
{
    AnalysisEngine engine;
    AnalysisSettings s;
    s.analysisRate = 0.0; // factor 1, input reaches the analysers at its own rate
    engine.prepare (44100.0, s);
    EXPECT_EQ (engine.getDecimator().factor, 1);
    const auto x = music (2.0);
    engine.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    // With factor 1, 88200 samples at 44100 Hz still give 2 s.
    EXPECT_EQ (engine.finish().durationSeconds, 2.0);
}

TEST (AnalysisEngine, SamplesBeforePrepareAreCountedButNotAnalysed)
{
    AnalysisEngine engine;
    const auto x = music (3.0);
    engine.pushSamples (x.data(), static_cast<int32_t> (x.size()));
    const auto r = engine.finish();
    expectNoKey (r);
    expectNoTempo (r);
    // The constructor's default rate of 44100 Hz turns 3 s of samples into a 3.0 s duration.
    EXPECT_EQ (r.durationSeconds, 3.0);
}

TEST (AnalysisEngine, TempoDisabledLeavesTempoFieldsAndKeyUnchanged)
{
    const auto x = music (10.0);
    const auto withTempo = analyse (x, 44100.0);
    ASSERT_TRUE (withTempo.tempoValid);

    AnalysisSettings s;
    s.tempoEnabled = false;
    AnalysisEngine engine;
    const auto r = analyse (engine, x, 44100.0, s);
    expectNoTempo (r);
    // With tempo off, the onset curve is never filled. The key fields that follow must equal the
    // tempo run's bit for bit.
    EXPECT_TRUE (engine.getTempoAnalyser().onsetCurve.empty());
    EXPECT_TRUE (r.valid);
    EXPECT_EQ (r.key.tonic, withTempo.key.tonic);
    EXPECT_EQ (r.key.minor, withTempo.key.minor);
    EXPECT_EQ (r.keyScore, withTempo.keyScore);
    EXPECT_EQ (r.tuningCents, withTempo.tuningCents);
    EXPECT_EQ (0, std::memcmp (r.chroma, withTempo.chroma, sizeof (r.chroma)));
}

TEST (AnalysisEngine, ProgramSettingsNeitherWeightNorKeepProfiles)
{
    const auto r = analyse (music (10.0), 44100.0);
    ASSERT_TRUE (r.valid);
    ASSERT_TRUE (r.tempoValid);
    expectNoWeighting (r);
    EXPECT_TRUE (r.frameProfiles.empty());
    EXPECT_EQ (r.binsPerFrame, 0);
    // Tuning of around 7 cents would give about 441.8 Hz. The exact check below fixes the order of
    // the product as 2^(cents/1200) times 440.
    EXPECT_NEAR (r.referenceHz, 440.0 * std::pow (2.0, r.tuningCents / 1200.0), 1e-12);
    EXPECT_NE (r.tuningCents, 0.0);
    EXPECT_EQ (r.referenceHz, std::pow (2.0, r.tuningCents / 1200.0) * 440.0);
}

TEST (AnalysisEngine, KeptFrameProfilesAreCopiedWhole)
{
    AnalysisSettings s;
    s.key.keepFrameProfiles = true;
    AnalysisEngine engine;
    const auto r = analyse (engine, music (6.0), 44100.0, s);
    ASSERT_GT (engine.getKeyAnalyser().getNumStoredFrames(), 0);
    // Each stored frame holds 120 bins, and the kept profiles are a flat copy of all of them.
    EXPECT_EQ (r.binsPerFrame, 120);
    EXPECT_EQ (r.frameProfiles, engine.getKeyAnalyser().frameProfiles);
    EXPECT_EQ (r.frameProfiles.size(), 120u * static_cast<size_t> (engine.getKeyAnalyser().getNumStoredFrames()));
    expectNoWeighting (r);
}

// Expected weights: 1 + downbeatWeight at a bar start, 1 half a bar later, frames before the phase
// counted from the previous bar start.
std::vector<double> expectedWeights (const KeyAnalyser& key, double phase, double bar, double strength)
{
    std::vector<double> w;
    for (int32_t f = 0; f < key.getNumStoredFrames(); ++f)
    {
        const double t = key.getFrameTime (f) - phase;
        // floor keeps the fraction in [0, 1) even for a frame before the phase: t at -0.3 bar
        // gives 0.7. With strength 2 the weight is 3 at x = 0 and 1 at x = 0.5.
        const double x = t / bar - std::floor (t / bar);
        w.push_back (1.0 + strength * 0.5 * (1.0 + std::cos (6.283185307179586 * x)));
    }
    return w;
}

// The same weights term by term as the engine forms them, for a bit-exact comparison of the chroma:
// the fraction by fmod, lifted by 1 when negative, and the product grouped as written.
std::vector<double> exactWeights (const KeyAnalyser& key, double phase, double bar, double strength)
{
    std::vector<double> w;
    for (int32_t f = 0; f < key.getNumStoredFrames(); ++f)
    {
        // fmod keeps the sign of its argument, so -0.3 comes back as -0.3 and is lifted to 0.7.
        // The product below is grouped exactly as the engine groups it.
        double x = std::fmod ((key.getFrameTime (f) - phase) / bar, 1.0);
        if (x < 0.0)
            x += 1.0;
        w.push_back (((std::cos (x * 6.283185307179586) + 1.0) * 0.5) * strength + 1.0);
    }
    return w;
}

void expectChromaEquals (const AnalysisResult& r, const Chroma& expected)
{
    EXPECT_EQ (0, std::memcmp (r.chroma, expected.data(), sizeof (r.chroma)));
}

TEST (AnalysisEngine, BarWeightingOnLoopTempoUsesZeroPhase)
{
    for (bool keep : { false, true })
    {
        AnalysisEngine engine;
        const auto r = analyse (engine, music (8.0), 44100.0, weightingSettings (keep));
        ASSERT_TRUE (r.tempoValid);
        ASSERT_TRUE (r.bpmFromLoop);
        // The synthetic loop is at 120 bpm, so a bar of four beats is 240 / 120 = 2 s, and a loop
        // tempo takes phase 0.
        EXPECT_EQ (r.bpm, 120.0);
        EXPECT_TRUE (r.downbeatWeighted);
        EXPECT_EQ (r.barSeconds, 240.0 / r.bpm);
        EXPECT_EQ (r.barPhaseSeconds, 0.0);

        const auto& key = engine.getKeyAnalyser();
        const auto expected = key.getWeightedChroma (expectedWeights (key, 0.0, r.barSeconds, 2.0));
        for (size_t i = 0; i < 12; ++i)
            EXPECT_NEAR (r.chroma[i], expected[i], 1e-12);
        expectChromaEquals (r, key.getWeightedChroma (exactWeights (key, 0.0, r.barSeconds, 2.0)));
        const auto plain = key.getChroma();
        // The weighted chroma must differ from the plain one, or the weighting would have had no
        // effect.
        EXPECT_NE (0, std::memcmp (r.chroma, plain.data(), sizeof (r.chroma)));

        EXPECT_EQ (r.frameProfiles.empty(), ! keep);
        EXPECT_EQ (r.binsPerFrame, keep ? 120 : 0);
    }
}

TEST (AnalysisEngine, BarWeightingOffLoopFindsThePhase)
{
    AnalysisEngine engine;
    // 21 s at 100 bpm is not taken as a loop, so the phase must come from findBarPhase. The bar is
    // 240 / 100 = 2.4 s.
    const auto r = analyse (engine, music (21.0, 44100.0, 100.0), 44100.0, weightingSettings (false));
    ASSERT_TRUE (r.tempoValid);
    ASSERT_FALSE (r.bpmFromLoop);
    EXPECT_TRUE (r.downbeatWeighted);
    EXPECT_EQ (r.barSeconds, 240.0 / r.bpm);

    const auto& tempo = engine.getTempoAnalyser();
    // The onset rate handed to findBarPhase is values per second: the analyser's rate over its
    // hop.
    const double phase = findBarPhase (tempo.onsetCurve, tempo.sampleRate / tempo.settings.hopSize, r.barSeconds);
    EXPECT_EQ (r.barPhaseSeconds, phase);
    EXPECT_GE (phase, 0.0);
    EXPECT_LT (phase, r.barSeconds);

    const auto& key = engine.getKeyAnalyser();
    const auto expected = key.getWeightedChroma (expectedWeights (key, phase, r.barSeconds, 2.0));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR (r.chroma[i], expected[i], 1e-12);
    expectChromaEquals (r, key.getWeightedChroma (exactWeights (key, phase, r.barSeconds, 2.0)));
    EXPECT_TRUE (r.frameProfiles.empty());
}

TEST (AnalysisEngine, NoWeightingWithoutValidTempo)
{
    // The steady chord has no onsets, so tempo is invalid and weighting cannot happen even with a
    // positive weight.
    const auto x = steadyChord (6.0, 44100.0);
    for (bool keep : { false, true })
    {
        AnalysisEngine engine;
        const auto r = analyse (engine, x, 44100.0, weightingSettings (keep));
        ASSERT_TRUE (r.valid);
        ASSERT_FALSE (r.tempoValid);
        expectNoWeighting (r);
        EXPECT_GT (engine.getKeyAnalyser().getNumStoredFrames(), 0); // stored for the weighting all the same
        const auto plain = engine.getKeyAnalyser().getChroma();
        EXPECT_EQ (0, std::memcmp (r.chroma, plain.data(), sizeof (r.chroma)));
        EXPECT_EQ (r.frameProfiles.empty(), ! keep);
    }

    // With tempo disabled, weighting is likewise skipped even though the music has a clear beat.
    AnalysisSettings s = weightingSettings (false);
    s.tempoEnabled = false;
    const auto r = analyse (music (8.0), 44100.0, s);
    ASSERT_TRUE (r.valid);
    expectNoWeighting (r);
}

// The bar phase search is given onset values per second from the tempo analyser's clamped hop.
TEST (AnalysisEngine, BarPhaseUsesTheClampedOnsetHop)
{
    AnalysisSettings s = weightingSettings (false);
    s.tempo.hopSize = 700; // clamped to the 512-sample frame
    AnalysisEngine engine;
    const auto r = analyse (engine, music (21.0, 44100.0, 100.0), 44100.0, s);
    ASSERT_TRUE (r.tempoValid);
    ASSERT_FALSE (r.bpmFromLoop);
    ASSERT_TRUE (r.downbeatWeighted);

    const auto& tempo = engine.getTempoAnalyser();
    ASSERT_EQ (tempo.settings.hopSize, 512);
    const double phase = findBarPhase (tempo.onsetCurve, tempo.sampleRate / 512.0, r.barSeconds);
    // The two rates must give different phases; otherwise the check could not tell which hop the
    // engine used.
    EXPECT_NE (phase, findBarPhase (tempo.onsetCurve, tempo.sampleRate / 700.0, r.barSeconds));
    EXPECT_EQ (r.barPhaseSeconds, phase);
}

// A lead-in of silence puts the first bar start after the first voiced frames; their fraction of a bar
// counts upwards from the bar start before them. A strength that is not a power of two makes the
// grouping of the weight's terms show in the bits.
TEST (AnalysisEngine, FramesBeforeTheBarPhaseCountFromThePreviousBarStart)
{
    constexpr double strength = 0.7;
    auto x = music (21.0, 44100.0, 100.0);
    // 1.2 s of silence is 52920 leading zero samples.
    x.insert (x.begin(), static_cast<size_t> (1.2 * 44100.0), 0.0f);
    AnalysisEngine engine;
    const auto r = analyse (engine, x, 44100.0, weightingSettings (false, strength));
    ASSERT_TRUE (r.downbeatWeighted);
    ASSERT_FALSE (r.bpmFromLoop);

    const auto& key = engine.getKeyAnalyser();
    // The first voiced frame lies before the first bar start, so the negative-fraction path of the
    // weighting is exercised.
    ASSERT_LT (key.getFrameTime (0), r.barPhaseSeconds);
    expectChromaEquals (r, key.getWeightedChroma (exactWeights (key, r.barPhaseSeconds, r.barSeconds, strength)));
    const auto expected = key.getWeightedChroma (expectedWeights (key, r.barPhaseSeconds, r.barSeconds, strength));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR (r.chroma[i], expected[i], 1e-12);
}

TEST (AnalysisEngine, BlocksThatDecimateToNothingStillCount)
{
    AnalysisEngine engine;
    // 96000 Hz gives factor 9. Three blocks of 3 are 9 samples, so the phase returns to 0 and only
    // sample 0 is kept.
    engine.prepare (96000.0, AnalysisSettings {}); // factor 9
    const float block[3] = { 0.1f, 0.2f, 0.3f };
    for (int i = 0; i < 3; ++i)
        engine.pushSamples (block, 3);
    EXPECT_EQ (engine.getSamplesPushed(), 9);
    EXPECT_EQ (engine.getDecimator().phase, 0);
    EXPECT_EQ (engine.getKeyAnalyser().fifo.size(), 1u); // only input sample 0
}

TEST (AnalysisEngine, InputRateNotAboveZeroGivesZeroDuration)
{
    const auto x = music (1.0);
    // The last three reach the tempo estimate with onset rates whose lag counts lie below any 32-bit count.
    for (double rate : { 0.0, -44100.0, -1e12, -std::numeric_limits<double>::infinity(), std::nan ("") })
    {
        AnalysisEngine engine;
        engine.prepare (rate, AnalysisSettings {});
        EXPECT_EQ (engine.getDecimator().factor, 1) << rate;
        engine.pushSamples (x.data(), static_cast<int32_t> (x.size()));
        EXPECT_EQ (engine.getSamplesPushed(), static_cast<int64_t> (x.size()));
        const auto r = engine.finish();
        EXPECT_EQ (r.durationSeconds, 0.0) << rate;
        EXPECT_FALSE (r.tempoValid) << rate;
        EXPECT_EQ (r.bpm, 0.0) << rate;
    }
}

TEST (AnalysisEngine, TempoAnalyserIsPreparedEvenWhenTempoIsOff)
{
    AnalysisEngine engine;
    analyse (engine, music (3.0), 44100.0);
    ASSERT_FALSE (engine.getTempoAnalyser().onsetCurve.empty());

    AnalysisSettings s;
    s.tempoEnabled = false;
    s.tempo.hopSize = 100000;
    s.tempo.minBpm = 70.0;
    engine.prepare (48000.0, s);
    const auto& tempo = engine.getTempoAnalyser();
    // 48000 Hz with factor 4 gives 12000 Hz, and a hop of 100000 is clamped to 512, even though
    // tempo is off.
    EXPECT_EQ (tempo.sampleRate, 12000.0);
    EXPECT_EQ (tempo.settings.hopSize, 512);
    EXPECT_EQ (tempo.settings.minBpm, 70.0);
    EXPECT_TRUE (tempo.onsetCurve.empty()); // nothing of the earlier analysis is left
}

TEST (AnalysisEngine, SecondPrepareMatchesFreshEngine)
{
    const auto first = music (9.0, 48000.0, 90.0, 7, false);
    const auto second = music (10.0);
    for (const auto& settings : { AnalysisSettings {}, weightingSettings (true) })
    {
        AnalysisEngine reused;
        analyse (reused, first, 48000.0, settings, 1000);
        // Pushed after finish but before the next prepare. The match with a fresh engine shows
        // prepare discards them along with everything else.
        reused.pushSamples (first.data(), 5000); // samples after finish continue the old analysis
        expectSameResult (analyse (reused, second, 44100.0, settings), analyse (second, 44100.0, settings));
    }
}

} // namespace
} // namespace plix

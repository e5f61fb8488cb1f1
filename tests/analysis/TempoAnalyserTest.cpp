#include "analysis/TempoAnalyser.h"

#include "analysis/CpuPath.h"
#include "analysis/Fft.h"

#include "FloatBits.h"
#include "TempoTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace plix
{
namespace
{
constexpr int frameSize = 512;

TempoSettings withHop (int32_t hop)
{
    TempoSettings s;
    s.hopSize = hop;
    return s;
}

// Pushes the signal in blocks whose sizes come from the seed (1..3000 samples), or all at once for seed 0.
std::vector<float> onsetCurveOf (const std::vector<float>& signal, const TempoSettings& settings, uint32_t seed)
{
    TempoAnalyser analyser;
    analyser.prepare (tempotest::analysisRate, settings);
    if (seed == 0)
    {
        analyser.pushSamples (signal.data(), static_cast<int32_t> (signal.size()));
        return analyser.onsetCurve;
    }

    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> blockSize (1, 3000);
    size_t pos = 0;
    while (pos < signal.size())
    {
        const auto count = std::min (signal.size() - pos, static_cast<size_t> (blockSize (rng)));
        analyser.pushSamples (signal.data() + pos, static_cast<int32_t> (count));
        pos += count;
    }
    return analyser.onsetCurve;
}

// Onset values computed independently: double-precision window and DFT, the same bins and compression.
std::vector<double> referenceOnsets (const std::vector<float>& x, int hop)
{
    const int n = frameSize;
    std::vector<double> window (n), cosTable (n), sinTable (n);
    for (int i = 0; i < n; ++i)
    {
        window[static_cast<size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / n);
        cosTable[static_cast<size_t> (i)] = std::cos (2.0 * M_PI * i / n);
        sinTable[static_cast<size_t> (i)] = std::sin (2.0 * M_PI * i / n);
    }

    std::vector<double> result, previous (n / 2 + 1, 0.0);
    for (size_t start = 0; start + n <= x.size(); start += static_cast<size_t> (hop))
    {
        double flux = 0.0;
        for (int k = 1; k <= n / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int t = 0; t < n; ++t)
            {
                const double v = x[start + static_cast<size_t> (t)] * window[static_cast<size_t> (t)];
                const auto idx = static_cast<size_t> ((k * t) % n);
                re += v * cosTable[idx];
                im -= v * sinTable[idx];
            }
            const double c = std::log1p (100.0 * std::sqrt (re * re + im * im));
            if (! result.empty() && c > previous[static_cast<size_t> (k)])
                flux += c - previous[static_cast<size_t> (k)];
            previous[static_cast<size_t> (k)] = c;
        }
        result.push_back (flux);
    }
    return result;
}

TEST (TempoAnalyserTest, PushBeforePrepareIsIgnored)
{
    TempoAnalyser analyser;
    const auto noise = tempotest::whiteNoise (4096, 0.5f, 1);
    analyser.pushSamples (noise.data(), static_cast<int32_t> (noise.size()));
    EXPECT_TRUE (analyser.onsetCurve.empty());
    EXPECT_FALSE (analyser.estimate (1.0).valid);
}

struct CountCase
{
    int32_t hop;
    int32_t clampedHop;
    size_t samples;
    size_t expectedValues;
};

class OnsetCountTest : public ::testing::TestWithParam<CountCase>
{
};

// The count depends only on the total fed, never on the block split, and the first value has no predecessor.
TEST_P (OnsetCountTest, CountAndValuesIndependentOfBlockSplit)
{
    const auto& c = GetParam();
    const auto signal = tempotest::whiteNoise (c.samples, 0.5f, 11);

    TempoAnalyser analyser;
    analyser.prepare (tempotest::analysisRate, withHop (c.hop));
    EXPECT_EQ (analyser.settings.hopSize, c.clampedHop);

    const auto whole = onsetCurveOf (signal, withHop (c.hop), 0);
    ASSERT_EQ (whole.size(), c.expectedValues);
    if (! whole.empty())
    {
        EXPECT_EQ (whole[0], 0.0f);
    }

    for (uint32_t seed : { 1u, 2u })
        EXPECT_EQ (onsetCurveOf (signal, withHop (c.hop), seed), whole) << "block seed " << seed;

    // One sample per call as well.
    TempoAnalyser single;
    single.prepare (tempotest::analysisRate, withHop (c.hop));
    for (const float v : signal)
        single.pushSamples (&v, 1);
    EXPECT_EQ (single.onsetCurve, whole);
}

INSTANTIATE_TEST_SUITE_P (Counts, OnsetCountTest,
                          ::testing::Values (CountCase { 64, 64, 0, 0 },
                                             CountCase { 64, 64, 511, 0 },
                                             CountCase { 64, 64, 512, 1 },
                                             CountCase { 64, 64, 575, 1 },
                                             CountCase { 64, 64, 576, 2 },
                                             CountCase { 64, 64, 512 + 64 * 9, 10 },
                                             CountCase { 64, 64, 11025, 165 },
                                             CountCase { 0, 1, 520, 9 },
                                             CountCase { -5, 1, 520, 9 },
                                             CountCase { 1000, 512, 1535, 2 },
                                             CountCase { 512, 512, 1536, 3 },
                                             CountCase { 100, 100, 2000, 15 }));

TEST (TempoAnalyserTest, NonPositiveCountIsIgnored)
{
    TempoAnalyser analyser;
    analyser.prepare (tempotest::analysisRate, TempoSettings {});
    const auto noise = tempotest::whiteNoise (1024, 0.5f, 2);
    analyser.pushSamples (noise.data(), 0);
    analyser.pushSamples (noise.data(), -1024);
    EXPECT_TRUE (analyser.onsetCurve.empty());
    analyser.pushSamples (noise.data(), 1024);
    EXPECT_EQ (analyser.onsetCurve.size(), 9u);
}

TEST (TempoAnalyserTest, OrdersTooLargeForACountIgnoreInput)
{
    // The order is taken modulo 32: 31 and -1 would be a frame of 2^31 samples, which no 32-bit count holds.
    for (const int32_t order : { 31, -1 })
    {
        TempoSettings s;
        s.fftOrder = order;
        TempoAnalyser analyser;
        analyser.prepare (tempotest::analysisRate, s);
        EXPECT_EQ (analyser.settings.hopSize, 1) << order;
        const auto noise = tempotest::whiteNoise (4096, 0.5f, 3);
        analyser.pushSamples (noise.data(), static_cast<int32_t> (noise.size()));
        EXPECT_TRUE (analyser.onsetCurve.empty()) << order;
        EXPECT_FALSE (analyser.estimate (1.0).valid) << order;
    }
}

TEST (TempoAnalyserTest, MatchesDoublePrecisionReference)
{
    // Quiet noise, then a louder stretch with a tone entering, so that the flux varies widely.
    auto x = tempotest::whiteNoise (6000, 0.01f, 5);
    for (size_t i = 2500; i < x.size(); ++i)
        x[i] = x[i] * 20.0f + 0.3f * static_cast<float> (std::sin (0.37 * static_cast<double> (i)));

    const auto curve = onsetCurveOf (x, TempoSettings {}, 0);
    const auto expected = referenceOnsets (x, 64);
    ASSERT_EQ (curve.size(), expected.size());

    double largest = 0.0;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        EXPECT_NEAR (curve[i], expected[i], 1e-4 * std::max (1.0, expected[i])) << "frame " << i;
        largest = std::max (largest, expected[i]);
    }
    EXPECT_GT (largest, 100.0); // the step up was really seen
}

// The same transform, with the compression, its product and each bin's growth in single precision and
// only the sum over the bins in double, the growth added only where the log strictly grew.
std::vector<float> singlePrecisionOnsets (const std::vector<float>& x)
{
    Fft fft (9);
    std::vector<float> window (frameSize), windowed (frameSize), mags (frameSize / 2 + 1), previous (frameSize / 2 + 1);
    for (int i = 0; i < frameSize; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (0.5 - std::cos ((i * 6.283185307179586) / frameSize) * 0.5);

    std::vector<float> expected;
    for (size_t start = 0; start + frameSize <= x.size(); start += 64)
    {
        for (size_t i = 0; i < static_cast<size_t> (frameSize); ++i)
            windowed[i] = x[start + i] * window[i];
        fft.computeMagnitudes (windowed.data(), mags.data());
        double flux = 0.0;
        for (size_t k = 1; k <= frameSize / 2; ++k)
        {
            const float c = log1pf (100.0f * mags[k]);
            if (! expected.empty() && c > previous[k])
                flux += static_cast<double> (c - previous[k]);
            previous[k] = c;
        }
        expected.push_back (static_cast<float> (flux));
    }
    return expected;
}

TEST (TempoAnalyserTest, OnsetValuesRoundedAsTheirSteps)
{
    // Any other precision at any step changes some of these values.
    auto x = tempotest::whiteNoise (4000, 0.02f, 9);
    for (size_t i = 1500; i < x.size(); ++i)
        x[i] = x[i] * 30.0f + 0.4f * static_cast<float> (std::sin (0.21 * static_cast<double> (i)));

    EXPECT_EQ (onsetCurveOf (x, TempoSettings {}, 0), singlePrecisionOnsets (x));
}

struct ExtremeSignal
{
    const char* name;
    std::vector<float> samples;
};

std::vector<ExtremeSignal> extremeSignals()
{
    auto steps = tempotest::whiteNoise (6000, 0.02f, 3);
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] *= (i / 700) % 2 == 0 ? 1.0f : 400.0f;

    // Magnitudes that overflow to inf, and inf minus inf in the transform: inf and NaN bins.
    auto huge = steps;
    for (size_t i = 2000; i < 3000; ++i)
        huge[i] = 3e38f;
    auto nonFinite = steps;
    nonFinite[1800] = std::numeric_limits<float>::infinity();
    nonFinite[3900] = std::numeric_limits<float>::quiet_NaN();

    // Logs in the subnormal range, where log1p(x) is x.
    auto tiny = tempotest::whiteNoise (6000, 1e-38f, 4);
    for (size_t i = 3000; i < tiny.size(); ++i)
        tiny[i] *= 1e-5f;

    return { { "steps", steps }, { "huge", huge }, { "nonFinite", nonFinite }, { "tiny", tiny } };
}

// Either CPU path gives the per-bin comparison's curve bit for bit, also where bins are inf, NaN or subnormal.
TEST (TempoAnalyserTest, BothCpuPathsMatchThePerBinComparisonOnExtremeSignals)
{
    for (const auto& signal : extremeSignals())
    {
        const auto expected = bitsOf (singlePrecisionOnsets (signal.samples));
        for (const auto path : { CpuPath::baseline, CpuPath::avx2 })
        {
            selectCpuPath (path);
            EXPECT_EQ (bitsOf (onsetCurveOf (signal.samples, TempoSettings {}, 0)), expected)
                << signal.name << (path == CpuPath::baseline ? ", baseline" : ", AVX2");
        }
    }
    selectCpuPath (CpuPath::avx2);
}

TEST (TempoAnalyserTest, SilenceGivesZeros)
{
    const std::vector<float> silence (20000, 0.0f);
    const auto curve = onsetCurveOf (silence, TempoSettings {}, 0);
    ASSERT_EQ (curve.size(), (20000u - 512u) / 64u + 1u);
    for (const float v : curve)
        EXPECT_EQ (v, 0.0f);
}

TEST (TempoAnalyserTest, LoudSignalThatNeverGrowsGivesZeros)
{
    // A period of 16 samples divides the hop, so every frame sees exactly the same samples.
    std::vector<float> x (8192);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (0.9 * std::sin (2.0 * M_PI * static_cast<double> (i % 16) / 16.0) + 0.05 * std::cos (2.0 * M_PI * static_cast<double> (i % 8) / 8.0));

    const auto curve = onsetCurveOf (x, TempoSettings {}, 0);
    ASSERT_FALSE (curve.empty());
    for (const float v : curve)
        EXPECT_EQ (v, 0.0f);
}

TEST (TempoAnalyserTest, SecondPrepareStartsAfresh)
{
    const auto signal = tempotest::clickTrack (120.0, 3.0, tempotest::analysisRate, 4);
    TempoAnalyser analyser;
    analyser.prepare (tempotest::analysisRate, TempoSettings {});
    analyser.pushSamples (signal.data(), static_cast<int32_t> (signal.size()));
    const auto first = analyser.onsetCurve;
    ASSERT_GT (first.size(), 100u);

    // Leave samples pending in the intake too, then prepare with another hop and rate.
    analyser.pushSamples (signal.data(), 300);
    analyser.prepare (22050.0, withHop (128));
    EXPECT_TRUE (analyser.onsetCurve.empty());
    EXPECT_EQ (analyser.sampleRate, 22050.0);
    EXPECT_EQ (analyser.settings.hopSize, 128);

    analyser.prepare (tempotest::analysisRate, TempoSettings {});
    analyser.pushSamples (signal.data(), static_cast<int32_t> (signal.size()));
    EXPECT_EQ (analyser.onsetCurve, first);
}

} // namespace
} // namespace plix

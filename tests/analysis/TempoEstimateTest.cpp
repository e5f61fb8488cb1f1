#include "analysis/TempoAnalyser.h"

#include "TempoTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <utility>
#include <random>
#include <string>
#include <vector>

namespace plix
{
namespace
{
using tempotest::analysisRate;
using tempotest::onsetRate;

// Tempo whose beat period is the given number of onset values at the program's rate, and back.
double bpmOfPeriod (double period) { return onsetRate * 60.0 / period; }
double periodOfBpm (double bpm) { return onsetRate * 60.0 / bpm; }

TempoEstimate estimateCurve (const std::vector<float>& curve, const TempoSettings& settings = {},
                             double durationSeconds = 0.0, double rate = analysisRate)
{
    TempoAnalyser analyser;
    analyser.prepare (rate, settings);
    analyser.onsetCurve = curve;
    return analyser.estimate (durationSeconds);
}

//==============================================================================
// Autocorrelation: every lag is an average, each sum in ascending index order, whatever the grouping.

class AutocorrelationTest : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P (AutocorrelationTest, MatchesPlainSumsExactly)
{
    const auto [n, maxLag] = GetParam();
    std::mt19937 rng (static_cast<uint32_t> (n * 1000 + maxLag));
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    std::vector<double> e (static_cast<size_t> (n));
    for (auto& v : e)
        v = dist (rng);

    std::vector<double> a;
    autocorrelate (e, maxLag, a);
    ASSERT_EQ (a.size(), static_cast<size_t> (maxLag) + 1);
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += e[static_cast<size_t> (i)] * e[static_cast<size_t> (i + lag)];
        EXPECT_EQ (a[static_cast<size_t> (lag)], sum / (n - lag)) << "lag " << lag;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, AutocorrelationTest,
                          ::testing::Values (std::pair { 5, 4 }, std::pair { 9, 8 }, std::pair { 16, 7 },
                                             std::pair { 17, 8 }, std::pair { 40, 20 }, std::pair { 1384, 692 },
                                             std::pair { 3001, 693 }));

TEST (AutocorrelationGoldenTest, OneRoundingPerOperation)
{
    // Known values of a fixed curve: a fused multiply-add in the sums changes the last bit of most lags,
    // even where the plain sums above would be contracted in the same way.
    std::vector<double> e (1000);
    for (size_t i = 0; i < e.size(); ++i)
        e[i] = std::sin (0.1 * static_cast<double> (i)) + 0.001 * static_cast<double> (i % 7);
    std::vector<double> a;
    autocorrelate (e, 100, a);

    for (const auto& [lag, expected] : {
        std::pair { 0, 0x1.010f58e8e0e74p-1 },
        std::pair { 1, 0x1.ffe8f5bac656bp-2 },
        std::pair { 6, 0x1.aa5da1fdf35d3p-2 },
        std::pair { 11, 0x1.d8e5074bccdafp-3 },
        std::pair { 50, 0x1.1c85d47baab6ep-3 },
        std::pair { 95, -0x1.00938d4433281p-1 },
        std::pair { 97, -0x1.f009508194a1bp-2 },
        std::pair { 100, -0x1.b1b71d44a0c76p-2 } })
        EXPECT_EQ (a[static_cast<size_t> (lag)], expected) << "lag " << lag;
}

//==============================================================================
// Harmonic score: a[l] = l * l, so that interpolation is visible; lag range 10.

struct HarmonicCase
{
    const char* name;
    double framesPerSecond;
    double bpm;
    int harmonics;
    double expected;
};

class HarmonicScoreTest : public ::testing::TestWithParam<HarmonicCase>
{
};

TEST_P (HarmonicScoreTest, AveragesTheLagsBelowTheRange)
{
    const auto& c = GetParam();
    // One value past the range, so that a lag at the range itself would be visible rather than out of bounds.
    std::vector<double> a;
    for (int l = 0; l <= 11; ++l)
        a.push_back (static_cast<double> (l * l));
    EXPECT_EQ (harmonicScore (a, 10, c.framesPerSecond, c.bpm, c.harmonics), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, HarmonicScoreTest,
    ::testing::Values (
        // Period 2.25: lags 2.25, 4.5, 6.75 and 9, each weighted towards its nearer neighbour.
        HarmonicCase { "AllFourFit", 9.0, 240.0, 4, (5.25 + 20.5 + 45.75 + 81.0) / 4.0 },
        HarmonicCase { "FirstTwo", 9.0, 240.0, 2, (5.25 + 20.5) / 2.0 },
        // Period 2.5: the fourth lag is exactly 10, the range itself, and stops the sum; the mean is over
        // the three lags added, however many harmonics were asked for.
        HarmonicCase { "LagAtTheRangeLeftOut", 10.0, 240.0, 4, (6.5 + 25.0 + 56.5) / 3.0 },
        HarmonicCase { "MeanOverLagsAdded", 10.0, 240.0, 8, (6.5 + 25.0 + 56.5) / 3.0 },
        HarmonicCase { "PeriodBeyondTheRange", 10.0, 50.0, 4, 0.0 },
        HarmonicCase { "ZeroTempo", 10.0, 0.0, 4, 0.0 },
        HarmonicCase { "NegativeTempo", 10.0, -240.0, 4, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Audio through the whole analyser.

struct ClickCase
{
    double bpm;
    double seconds;
    double expectedRaw; // the true tempo, or the octave the tempo prior picks
    std::optional<double> snapped;
    double rate = analysisRate; // other input rates decimate to other analysis rates
    int32_t hop = 64;
};

class ClickTrackTest : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P (ClickTrackTest, FindsTheTempo)
{
    const auto& c = GetParam();
    const auto signal = tempotest::clickTrack (c.bpm, c.seconds, c.rate, 21);

    TempoSettings settings;
    settings.hopSize = c.hop;
    TempoAnalyser analyser;
    analyser.prepare (c.rate, settings);
    analyser.pushSamples (signal.data(), static_cast<int32_t> (signal.size()));
    const auto e = analyser.estimate (c.seconds);

    ASSERT_TRUE (e.valid);
    EXPECT_GE (e.peakiness, TempoSettings {}.minPeakiness);
    EXPECT_NEAR (e.rawBpm, c.expectedRaw, 0.1);
    EXPECT_EQ (e.fromLoop, c.snapped.has_value());
    EXPECT_EQ (e.bpm, c.snapped.value_or (e.rawBpm));
}

INSTANTIATE_TEST_SUITE_P (Tempi, ClickTrackTest,
                          ::testing::Values (
                              // Longer than any loop: never snapped.
                              ClickCase { 72.0, 70.0, 72.0, std::nullopt },
                              ClickCase { 96.0, 70.0, 96.0, std::nullopt },
                              ClickCase { 128.0, 70.0, 128.0, std::nullopt },
                              ClickCase { 140.0, 70.0, 140.0, std::nullopt },
                              // The half tempo scores as well and sits nearer the preferred 110.
                              ClickCase { 174.0, 70.0, 87.0, std::nullopt },
                              // Loop length: 60 beats in 30 s fit no power of two within 4 %.
                              ClickCase { 120.0, 30.0, 120.0, std::nullopt },
                              ClickCase { 140.0, 30.0, 140.0, std::nullopt },
                              // 64 beats in 30 s make 128, four thirds of 96.
                              ClickCase { 96.0, 30.0, 96.0, 128.0 },
                              ClickCase { 128.0, 30.0, 128.0, 128.0 },
                              // 16 beats in 8 s.
                              ClickCase { 119.7, 8.0, 119.7, 120.0 },
                              // 48 kHz and 8 kHz inputs, and a coarser hop: the onset rate follows.
                              ClickCase { 123.0, 30.0, 123.0, std::nullopt, 12000.0 },
                              ClickCase { 123.0, 30.0, 123.0, std::nullopt, 8000.0 },
                              ClickCase { 123.0, 30.0, 123.0, std::nullopt, analysisRate, 128 }));

//==============================================================================
// Onset curves set directly.

struct PulseCase
{
    double period; // onset values between pulses
    double expectedBpm;
    int length = 3000;
};

class PulseTrainTest : public ::testing::TestWithParam<PulseCase>
{
};

// Whether bpm is exactly one of the fine candidates around one of the coarse candidates, both grids stepped by
// repeated addition: a grid of start + k * step differs in the last bits.
bool onSearchGrid (double bpm, const TempoSettings& s)
{
    for (double coarse = s.minBpm; coarse <= s.maxBpm; coarse += 0.05)
    {
        if (std::abs (coarse - bpm) > 0.51)
            continue;
        const double end = coarse + 0.5;
        for (double fine = coarse - 0.5; fine <= end; fine += 0.005)
            if (fine == bpm)
                return true;
    }
    return false;
}

TEST_P (PulseTrainTest, FineSearchResolvesThePeriod)
{
    const auto& c = GetParam();
    const auto e = estimateCurve (tempotest::pulseCurve (c.length, c.period, 10.0, 10.0f));
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, c.expectedBpm, 0.006);
    EXPECT_TRUE (onSearchGrid (e.rawBpm, TempoSettings {})) << e.rawBpm;
    EXPECT_EQ (e.bpm, e.rawBpm);
    EXPECT_FALSE (e.fromLoop);
}

INSTANTIATE_TEST_SUITE_P (Periods, PulseTrainTest,
                          ::testing::Values (PulseCase { 86.0, bpmOfPeriod (86.0) },   // 120.185
                                             PulseCase { 100.0, bpmOfPeriod (100.0) }, // 103.359
                                             PulseCase { 143.0, bpmOfPeriod (143.0) }, // 72.279
                                             // 172.27 and 146.61 lose to their half tempo under the prior.
                                             PulseCase { 60.0, bpmOfPeriod (120.0) },
                                             PulseCase { 70.5, bpmOfPeriod (141.0) },
                                             // 600 values: lags up to 300, so only two harmonics of 72 BPM fit. Averaged
                                             // over the two that fit it beats 144 BPM, whose four harmonics all fit but
                                             // half of which fall between the pulses.
                                             PulseCase { 143.0, bpmOfPeriod (143.0), 600 }));

enum class Peakiness
{
    notComputed, // stays 0
    belowMinimum,
    passed // the curve is peaky enough; a later step rejects it
};

struct FailureCase
{
    std::string name;
    std::vector<float> curve;
    TempoSettings settings;
    Peakiness peakiness;

    friend void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// 3000 values with spikes of 10 at random places, and optionally a pulse of the given height every 86 values
// (120.185 BPM): peaky, with as much periodicity as the pulses give.
std::vector<float> randomSpikes (double density, float pulseHeight = 0.0f)
{
    auto curve = tempotest::pulseCurve (3000, 86.0, 10.0, pulseHeight);
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    for (auto& v : curve)
        v += chance (rng) < density ? 10.0f : 0.0f;
    return curve;
}

std::vector<FailureCase> failureCases()
{
    const auto pulses = tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f);
    const auto minBpm = [] (double v) { TempoSettings s; s.minBpm = v; return s; };
    const auto maxBpm = [] (double v) { TempoSettings s; s.maxBpm = v; return s; };


    auto short171 = tempotest::pulseCurve (171, 20.0, 3.0, 10.0f);

    return {
        { "Empty", {}, {}, Peakiness::notComputed },
        { "ShorterThanOneSecond", short171, {}, Peakiness::notComputed },
        { "Silence", std::vector<float> (3000, 0.0f), {}, Peakiness::notComputed },
        { "NotPeaky", tempotest::whiteNoise (3000, 1.0f, 3), {}, Peakiness::belowMinimum },
        { "SlowestTempoZero", pulses, minBpm (0.0), Peakiness::passed },
        { "SlowestTempoNegative", pulses, minBpm (-60.0), Peakiness::passed },
        { "SlowestTempoNaN", pulses, minBpm (std::numeric_limits<double>::quiet_NaN()), Peakiness::passed },
        { "LagRangeBelowFour", pulses, minBpm (1e6), Peakiness::passed },
        { "RangeUpsideDown", pulses, maxBpm (50.0), Peakiness::passed },
        { "FastestTempoInfinite", pulses, maxBpm (std::numeric_limits<double>::infinity()), Peakiness::passed },
        { "FastestTempoNaN", pulses, maxBpm (std::numeric_limits<double>::quiet_NaN()), Peakiness::passed },
        { "NoPeriodicity", randomSpikes (0.03), {}, Peakiness::passed },
        // Dense enough that every lag pairs many spikes: only after the mean is taken out does the
        // autocorrelation show that no lag stands out.
        { "NoPeriodicityInDenseSpikes", randomSpikes (0.1), {}, Peakiness::passed },
        // The coarse winner scores a little under a tenth of the zero-lag value (pulses of 10 reach it).
        { "PeriodTooWeak", randomSpikes (0.1, 9.0f), {}, Peakiness::passed },
    };
}

class EstimateFailureTest : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P (EstimateFailureTest, InvalidWithFieldsSoFar)
{
    const auto& c = GetParam();
    const auto e = estimateCurve (c.curve, c.settings, 8.0);
    EXPECT_FALSE (e.valid);
    EXPECT_EQ (e.bpm, 0.0);
    EXPECT_EQ (e.rawBpm, 0.0);
    EXPECT_FALSE (e.fromLoop);
    switch (c.peakiness)
    {
        case Peakiness::notComputed:
            EXPECT_EQ (e.peakiness, 0.0);
            break;
        case Peakiness::belowMinimum:
            EXPECT_GT (e.peakiness, 0.0);
            EXPECT_LT (e.peakiness, c.settings.minPeakiness);
            break;
        case Peakiness::passed:
            EXPECT_GE (e.peakiness, c.settings.minPeakiness);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (Exits, EstimateFailureTest, ::testing::ValuesIn (failureCases()),
                          [] (const auto& info) { return info.param.name; });

// The lag range is four beats at the slowest tempo, rounded up, plus two, or half the curve if that is less;
// four lags are the least that are searched.
struct LagRangeCase
{
    std::string name;
    std::vector<float> curve;
    double rate;
    double minBpm;
    double maxBpm;
    bool valid;

    friend void PrintTo (const LagRangeCase& c, std::ostream* os) { *os << c.name; }
};

class LagRangeTest : public ::testing::TestWithParam<LagRangeCase>
{
};

TEST_P (LagRangeTest, FourLagsAreEnough)
{
    const auto& c = GetParam();
    TempoSettings s;
    s.minBpm = c.minBpm;
    s.maxBpm = c.maxBpm;
    s.minPeakiness = 0.0;
    const auto e = estimateCurve (c.curve, s, 0.0, c.rate);
    EXPECT_EQ (e.valid, c.valid);
    EXPECT_GT (e.peakiness, 0.0);
}

std::vector<LagRangeCase> lagRangeCases()
{
    // Broad bumps, so that the autocorrelation at the shortest lags stays near its zero-lag value.
    const auto broad = tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f, 6);
    // Seven values per second (448 Hz, hop 64): the slowest tempo alone would allow 30 lags.
    const std::vector<float> third { 10, 0, 0, 10, 0, 0, 10, 0 };
    const std::vector<float> thirdShort (third.begin(), third.end() - 1);

    return {
        // Four beats at 33075 BPM are 1.25 values: 2 rounded up, 4 with the margin.
        { "SlowestTempoGivesFour", broad, analysisRate, 33075.0, 36000.0, true },
        // Four beats are 0.5 values: 1 rounded up, 3 with the margin.
        { "SlowestTempoGivesThree", broad, analysisRate, 82687.5, 90000.0, false },
        { "HalfOfEightValues", third, 448.0, 60.0, 200.0, true },
        { "HalfOfSevenValues", thirdShort, 448.0, 60.0, 200.0, false },
    };
}

INSTANTIATE_TEST_SUITE_P (Edges, LagRangeTest, ::testing::ValuesIn (lagRangeCases()),
                          [] (const auto& info) { return info.param.name; });

// Beats with off-beats over a noise floor, 30 s of values. Every step of the estimate reaches these values:
// the local means and their window, the centring, the autocorrelation, the prior and both grids.
std::vector<float> noisyBeatCurve (double framesPerSecond, double bpm)
{
    const int n = static_cast<int> (framesPerSecond * 30.0);
    const double period = framesPerSecond * 60.0 / bpm;
    auto curve = tempotest::pulseCurve (n, period, 5.0, 8.0f, 1);
    const auto offBeats = tempotest::pulseCurve (n, period, 5.0 + period / 2.0, 3.0f, 0);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (0.0f, 1.5f);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] += offBeats[i] + noise (rng);
    return curve;
}

struct GoldenCase
{
    double rate;
    double bpm;
    double rawBpm;    // exact: a candidate of the fine grid
    double peakiness; // the order in which the largest values are added may move the last bits
};

class GoldenEstimateTest : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (GoldenEstimateTest, MatchesKnownValues)
{
    const auto& c = GetParam();
    const auto e = estimateCurve (noisyBeatCurve (c.rate / 64.0, c.bpm), {}, 0.0, c.rate);
    ASSERT_TRUE (e.valid);
    EXPECT_EQ (e.rawBpm, c.rawBpm);
    EXPECT_NEAR (e.peakiness, c.peakiness, 1e-12 * c.peakiness);
}

// At 12000 Hz a quarter of a second is 46.875 values: the window's half-width is 46, not 47.
INSTANTIATE_TEST_SUITE_P (Curves, GoldenEstimateTest,
                          ::testing::Values (GoldenCase { 11025.0, 128.0, 0x1.ffffffffffedp+6, 14.501017184875888 },
                                             GoldenCase { 11025.0, 93.0, 0x1.73e66666665cap+6, 12.780422704113851 },
                                             GoldenCase { 11025.0, 171.0, 0x1.55b33333332afp+6, 14.221069771607711 },
                                             GoldenCase { 12000.0, 128.0, 0x1.000cccccccc3p+7, 13.983231796143793 },
                                             GoldenCase { 12000.0, 93.0, 0x1.73e66666665c4p+6, 12.281372616987829 },
                                             GoldenCase { 12000.0, 171.0, 0x1.55f0a3d70a355p+6, 14.447492530321531 }));

TEST (TempoEstimateTest, PeriodJustStrongEnough)
{
    // The pulses of the "PeriodTooWeak" exit a little higher: the coarse winner now reaches a tenth of the
    // zero-lag value.
    const auto e = estimateCurve (randomSpikes (0.1, 10.0f));
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, bpmOfPeriod (86.0), 0.01);
}

//==============================================================================
// Ties and the acceptance boundary, on curves of eight values at two values per second (128 Hz, hop 64) with a
// coarse grid of the one tempo 60 BPM, a beat period of exactly two values. The lag range is 4, half the curve:
// the fine candidates up to 60 BPM (periods 2 to 2.017) are scored on their first harmonic alone, the faster
// ones also on a second near lag 4. The centred values are multiples of a quarter, so the sums are exact.

constexpr double twoValuesPerSecond = 128.0;

TempoSettings onlySixtyBpm()
{
    TempoSettings s;
    s.minBpm = 60.0;
    s.maxBpm = 60.0;
    s.minPeakiness = 0.0;
    return s;
}

TEST (TempoEstimateTest, EqualWeightedScoresGoToTheSlowerCandidate)
{
    // A preferred tempo so far off that the prior is 0 for every candidate makes every weighted score 0: the
    // first candidate, 60 BPM, stays the coarse winner. Pulses at 120 BPM meet every other beat of it.
    const auto curve = tempotest::pulseCurve (3000, periodOfBpm (120.0), 10.0, 10.0f);
    ASSERT_NEAR (estimateCurve (curve).rawBpm, 120.0, 0.05);

    TempoSettings s;
    s.preferredBpm = 1e300;
    const auto e = estimateCurve (curve, s);
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, 60.0, 0.5);
}

TEST (TempoEstimateTest, EqualFineScoresGoToTheSlowerCandidate)
{
    // Detrended 3 0 3 1 0 4 0 3, mean 1.75: lags 2 and 3 both average 13/16, so every fine candidate from 59.5
    // to 60 BPM interpolates between equal values and scores the same, more than the faster ones.
    std::vector<double> a;
    autocorrelate ({ 1.25, -1.75, 1.25, -0.75, -1.75, 2.25, -1.75, 1.25 }, 4, a);
    ASSERT_EQ (a[2], 0.8125);
    ASSERT_EQ (a[3], 0.8125);

    const auto e = estimateCurve ({ 6, 0, 7, 5, 0, 6, 0, 6 }, onlySixtyBpm(), 0.0, twoValuesPerSecond);
    ASSERT_TRUE (e.valid);
    EXPECT_EQ (e.rawBpm, 59.5);
}

TEST (TempoEstimateTest, CoarseScoreOfExactlyATenthIsAccepted)
{
    // Detrended 1.5 0 3 0 2 0 0 3.5, mean 1.25: the zero-lag average is 1.875, and lag 2, the one harmonic of
    // 60 BPM below the lag range, averages 0.1875, exactly a tenth of it.
    std::vector<double> a;
    autocorrelate ({ 0.25, -1.25, 1.75, -1.25, 0.75, -1.25, -1.25, 2.25 }, 4, a);
    ASSERT_EQ (a[0], 1.875);
    ASSERT_EQ (harmonicScore (a, 4, 2.0, 60.0, 4), 0.1 * a[0]);

    const auto e = estimateCurve ({ 4, 1, 5, 0, 3, 0, 0, 7 }, onlySixtyBpm(), 0.0, twoValuesPerSecond);
    EXPECT_TRUE (e.valid);
}

TEST (TempoEstimateTest, OnsetRateBeyondAnyCountIsTooShort)
{
    // More values per second than a 32-bit count holds: no curve is a second long.
    for (const double rate : { 64.0 * 2147483648.0, 1e300 })
    {
        const auto e = estimateCurve (tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f), {}, 8.0, rate);
        EXPECT_FALSE (e.valid) << rate;
        EXPECT_EQ (e.peakiness, 0.0) << rate;
    }
}

TEST (TempoEstimateTest, OnsetRatesNotAboveZeroFindNoLagRange)
{
    // No onset rate below 1 makes a curve too short, and none of 0 or less (or NaN) has lags to search; the
    // detrending still runs, so the peakiness is reported. -1e12 Hz makes a quarter of a second of onset
    // values lie below any 32-bit count.
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : { 0.0, -analysisRate, -1e12, -64.0 * 1e300, -inf, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto e = estimateCurve (tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f), {}, 8.0, rate);
        EXPECT_FALSE (e.valid) << rate;
        EXPECT_EQ (e.bpm, 0.0) << rate;
        EXPECT_EQ (e.rawBpm, 0.0) << rate;
        EXPECT_FALSE (e.fromLoop) << rate;
        EXPECT_GE (e.peakiness, TempoSettings {}.minPeakiness) << rate;
    }
}

TEST (TempoEstimateTest, OneSecondOfValuesIsEnough)
{
    // trunc (172.27) = 172 values pass the length test; 171 do not (see the failure table).
    const auto e = estimateCurve (tempotest::pulseCurve (172, 20.0, 3.0, 10.0f));
    EXPECT_GT (e.peakiness, 0.0);
}

TEST (TempoEstimateTest, PeakinessEqualToTheMinimumPasses)
{
    const auto curve = tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f, 3);
    TempoSettings s;
    s.minPeakiness = 0.0;
    const double peakiness = estimateCurve (curve, s).peakiness;
    ASSERT_GT (peakiness, 1.0);

    s.minPeakiness = peakiness;
    const auto atLimit = estimateCurve (curve, s);
    EXPECT_TRUE (atLimit.valid);
    EXPECT_EQ (atLimit.peakiness, peakiness);

    s.minPeakiness = std::nextafter (peakiness, 1e9);
    const auto above = estimateCurve (curve, s);
    EXPECT_FALSE (above.valid);
    EXPECT_EQ (above.peakiness, peakiness);
}

TEST (TempoEstimateTest, PeakinessOfASmallCurve)
{
    // Eight values per second: half-width 2, so each mean covers five values, fewer at the ends.
    // Detrended: e[1] = 4 - 4/4 = 3, e[4] = 8 - 8/5 = 6.4, e[8] = 2 - 2/4 = 1.5, all others 0;
    // the mean is 10.9 / 10 and the largest twentieth is the single largest value.
    TempoSettings s;
    s.minPeakiness = 100.0; // stop right after the peakiness
    const auto e = estimateCurve ({ 0, 4, 0, 0, 8, 0, 0, 0, 2, 0 }, s, 0.0, 512.0);
    EXPECT_FALSE (e.valid);
    EXPECT_NEAR (e.peakiness, 6.4 / 1.09, 1e-12);
}

TEST (TempoEstimateTest, PeakinessOfIsolatedPulsesIsTwenty)
{
    // Single-value pulses far apart: all of the detrended mass lies in the largest twentieth.
    const auto e = estimateCurve (tempotest::pulseCurve (3000, 86.0, 10.0, 10.0f));
    EXPECT_NEAR (e.peakiness, 20.0, 1e-9);
}

// Pulses every 100 values (103.36 BPM) under a preferred tempo far above them. Their own tempo scores better
// than 155.04 BPM, where fewer harmonics meet a pulse; a prior one octave wide lets the faster tempo win only
// once the preferred tempo lies beyond about 672 BPM (a wider prior later, a narrower one sooner). The two
// cases close to that point fall on its other side when the prior's factor -0.5 becomes -0.51 or -0.49.
struct PriorCase
{
    double preferredBpm;
    double expectedBpm;
};

class TempoPriorTest : public ::testing::TestWithParam<PriorCase>
{
};

TEST_P (TempoPriorTest, OneOctaveWide)
{
    const auto& c = GetParam();
    TempoSettings s;
    s.preferredBpm = c.preferredBpm;
    const auto e = estimateCurve (tempotest::pulseCurve (3000, 100.0, 10.0, 10.0f), s);
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, c.expectedBpm, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Preferred, TempoPriorTest,
                          ::testing::Values (PriorCase { 450.0, bpmOfPeriod (100.0) }, PriorCase { 660.0, bpmOfPeriod (100.0) },
                                             PriorCase { 685.0, 155.04 }, PriorCase { 1000.0, 155.04 }));

TEST (TempoEstimateTest, CoarseGridStopsShortOfTheFastestTempo)
{
    // Broad pulses at 206 BPM and a prior that rises with tempo: the best coarse candidate is the last one.
    // Stepping 0.05 by repeated addition from 60 ends at 199.95000000001, so the fine search, 0.5 either side,
    // stops at 200.45; a grid that reached 200 itself would let it climb to 200.5.
    TempoSettings s;
    s.preferredBpm = 1e4;
    const auto e = estimateCurve (tempotest::pulseCurve (3000, periodOfBpm (206.0), 10.0, 10.0f, 2), s);
    ASSERT_TRUE (e.valid);
    EXPECT_GT (e.rawBpm, 200.44);
    EXPECT_LT (e.rawBpm, 200.46);
}

TEST (TempoEstimateTest, FineSearchMayLeaveTheRange)
{
    TempoSettings s;
    s.minBpm = 62.3;
    s.maxBpm = 63.0;
    // Broad pulses, so that the coarse candidates just above the tempo still score enough to be accepted.
    const auto e = estimateCurve (tempotest::pulseCurve (3000, periodOfBpm (62.0), 10.0, 10.0f, 4), s);
    ASSERT_TRUE (e.valid);
    EXPECT_LT (e.rawBpm, s.minBpm - 0.2);
    EXPECT_NEAR (e.rawBpm, 62.0, 0.05);
}

TEST (TempoEstimateTest, FineSearchBelowZeroTempoIsHarmless)
{
    // Ten onset values per second and a range below 0.5 BPM: the fine search starts at a negative tempo,
    // which has no beat period and scores nothing.
    TempoSettings s;
    s.minBpm = 0.25;
    s.maxBpm = 0.45;
    const auto e = estimateCurve (tempotest::pulseCurve (4500, 1500.0, 100.0, 10.0f), s, 0.0, 640.0);
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, 0.4, 0.006);
}

TEST (TempoEstimateTest, RepeatedCallsAgree)
{
    TempoAnalyser analyser;
    analyser.prepare (analysisRate, TempoSettings {});
    analyser.onsetCurve = tempotest::pulseCurve (2000, 86.0, 10.0, 10.0f);
    const auto first = analyser.estimate (8.0);
    const auto second = analyser.estimate (8.0);
    EXPECT_EQ (first.valid, second.valid);
    EXPECT_EQ (first.rawBpm, second.rawBpm);
    EXPECT_EQ (first.bpm, second.bpm);
    EXPECT_EQ (first.peakiness, second.peakiness);
    EXPECT_EQ (analyser.onsetCurve, tempotest::pulseCurve (2000, 86.0, 10.0, 10.0f));
}

//==============================================================================
// Loop-length snap.

struct SnapCase
{
    std::string name;
    double rawBpm;
    double durationSeconds;
    double maxLoopSeconds;
    std::optional<double> expected;

    friend void PrintTo (const SnapCase& c, std::ostream* os) { *os << c.name; }
};

class LoopSnapTest : public ::testing::TestWithParam<SnapCase>
{
};

TEST_P (LoopSnapTest, Snaps)
{
    const auto& c = GetParam();
    EXPECT_EQ (snapToLoopLength (c.rawBpm, c.durationSeconds, c.maxLoopSeconds), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LoopSnapTest,
    ::testing::Values (
        SnapCase { "SixteenBeatsInEightSeconds", 119.7, 8.0, 64.0, 120.0 },
        SnapCase { "ThreeQuartersOfTheTempo", 160.0, 8.0, 64.0, 120.0 },
        SnapCase { "FourThirdsOfTheTempo", 90.0, 8.0, 64.0, 120.0 },
        SnapCase { "NearButNotWhole", 121.5, 7.9, 64.0, std::nullopt },
        // 16 beats make 119.99 and 120.01: both round to 120.
        SnapCase { "JustBelowAWholeNumber", 120.0, 960.0 / 119.99, 64.0, 120.0 },
        SnapCase { "JustAboveAWholeNumber", 120.0, 960.0 / 120.01, 64.0, 120.0 },
        SnapCase { "NoPowerOfTwoFits", 100.0, 64.0, 64.0, std::nullopt },
        SnapCase { "LongestLoopQualifies", 120.0, 64.0, 64.0, 120.0 },
        SnapCase { "LongerThanALoop", 120.0, 64.000001, 64.0, std::nullopt },
        SnapCase { "ZeroDuration", 120.0, 0.0, 64.0, std::nullopt },
        SnapCase { "NegativeDuration", 120.0, -8.0, 64.0, std::nullopt },
        // |120 - 125| / 125 is exactly 0.04.
        SnapCase { "DeviationExactlyFourPercent", 125.0, 8.0, 64.0, 120.0 },
        SnapCase { "DeviationJustAboveFourPercent", 125.00001, 8.0, 64.0, std::nullopt },
        // Measured against the target, not the loop tempo: |120 - 115.2| / 115.2 = 0.0417, though / 120 = 0.04.
        SnapCase { "DeviationRelativeToTarget", 115.2, 8.0, 64.0, std::nullopt },
        // A distance of exactly 0.02 from a whole number can only be represented near 0: 4 beats in 12000 s.
        SnapCase { "DistanceExactlyTwoHundredths", 0.02, 12000.0, 12000.0, 0.0 },
        SnapCase { "DistanceJustAboveTwoHundredths", 0.02, 11999.0, 12000.0, std::nullopt },
        // 1024 beats is the last count tried; 2048 beats in 2048 s would make 60.
        SnapCase { "ManyBeats", 120.0, 512.0, 1000.0, 120.0 },
        SnapCase { "BeyondTheLastBeatCount", 60.0, 2048.0, 3000.0, std::nullopt }),
    [] (const auto& info) { return info.param.name; });

TEST (TempoEstimateTest, SnapKeepsTheRawTempo)
{
    // Pulses at 160 BPM over an 8 s loop: 16 beats at three quarters of the tempo.
    TempoSettings s;
    s.preferredBpm = 160.0;
    const auto e = estimateCurve (tempotest::pulseCurve (1378, periodOfBpm (160.0), 10.0, 10.0f), s, 8.0);
    ASSERT_TRUE (e.valid);
    EXPECT_NEAR (e.rawBpm, 160.0, 0.1);
    EXPECT_TRUE (e.fromLoop);
    EXPECT_EQ (e.bpm, 120.0);
}

} // namespace
} // namespace plix

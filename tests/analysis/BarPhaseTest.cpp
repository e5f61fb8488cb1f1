#include "analysis/BarPhase.h"

#include "TempoTestSignals.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace plix
{
namespace
{
using tempotest::onsetRate;

// Quarter beats of height 3 and a bar accent of height 10 at offset + k * bar, over a noise floor below 0.5.
std::vector<float> accentedBars (int n, int bar, int offset, uint32_t seed)
{
    std::vector<float> curve (static_cast<size_t> (n));
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> floorNoise (0.0f, 0.5f);
    for (auto& v : curve)
        v = floorNoise (rng);
    for (int i = offset % (bar / 4); i < n; i += bar / 4)
        curve[static_cast<size_t> (i)] = 3.0f;
    for (int i = offset; i < n; i += bar)
        curve[static_cast<size_t> (i)] = 10.0f;
    return curve;
}

struct PhaseCase
{
    std::string name;
    std::vector<float> onsets;
    double framesPerSecond;
    double barSeconds;
    double expected;

    friend void PrintTo (const PhaseCase& c, std::ostream* os) { *os << c.name; }
};

class BarPhaseTest : public ::testing::TestWithParam<PhaseCase>
{
};

TEST_P (BarPhaseTest, FindsTheBarStart)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ (findBarPhase (c.onsets, c.framesPerSecond, c.barSeconds), c.expected);
}

std::vector<PhaseCase> phaseCases()
{
    // Every offset whose window of ±h values reaches the accent collects the same sum, so the earliest,
    // h values before the accent, wins.
    const int h = 7; // 0.04 s at 172.27 values per second
    std::vector<float> everyFourth (40, 0.0f);
    for (size_t i = 2; i < everyFourth.size(); i += 4)
        everyFourth[i] = 5.0f;

    // One small accent in a curve below zero: bar starts far from it add 0, not their negative values,
    // so offsets with more bar starts are not held back.
    std::vector<float> belowZero (2000, -1.0f);
    belowZero[1000] = 0.5f; // 1000 = 5 * 172 + 140

    return {
        { "Empty", {}, onsetRate, 1.0, 0.0 },
        { "NegativeValuesCountAsZero", belowZero, onsetRate, 1.0, (140 - h) / onsetRate },
        { "AllZero", std::vector<float> (2000, 0.0f), onsetRate, 1.0, 0.0 },
        { "NothingCountsBelowZero", std::vector<float> (2000, -1.0f), onsetRate, 1.0, 0.0 },
        { "BarOfOneValue", accentedBars (200, 8, 5, 1), 10.0, 0.149, 0.0 },
        { "BarOfZeroValues", accentedBars (200, 8, 5, 1), 10.0, 0.0, 0.0 },
        { "NegativeBar", accentedBars (200, 8, 5, 1), 10.0, -2.0, 0.0 },
        { "AccentsEveryBar", accentedBars (172 * 12, 172, 100, 2), onsetRate, 1.0, (100 - h) / onsetRate },
        { "AccentsEveryBarOf96Bpm", accentedBars (431 * 6, 431, 250, 3), onsetRate, 240.0 / 96.0, (250 - h) / onsetRate },
        { "AccentNearTheStart", accentedBars (172 * 12, 172, 3, 4), onsetRate, 1.0, 0.0 },
        // 3.5 values round up to a bar of 4; the window is still one value either side.
        { "BarLengthRoundsHalfUp", everyFourth, 1.0, 3.5, 1.0 },
        // 0.4 values round to 0, and the window is widened to one value.
        { "WindowAtLeastOneValue", accentedBars (400, 20, 5, 5), 10.0, 2.0, 0.4 },
        // 1.5 values round up to a window of two.
        { "WindowRoundsHalfUp", accentedBars (750, 76, 30, 6), 37.5, 76.0 / 37.5, 28.0 / 37.5 },
    };
}

INSTANTIATE_TEST_SUITE_P (Cases, BarPhaseTest, ::testing::ValuesIn (phaseCases()),
                          [] (const auto& info) { return info.param.name; });

TEST (BarPhaseFunctionTest, BarLongerThanTheCurve)
{
    // One bar start per offset at most: the largest value, less the window, gives the phase.
    std::vector<float> onsets (100, 0.0f);
    onsets[60] = 4.0f;
    EXPECT_DOUBLE_EQ (findBarPhase (onsets, 10.0, 1e12), 59.0 / 10.0);
}

} // namespace
} // namespace plix

/*
 * Checks the decimator that lowers an input sample rate by a whole-number factor toward an
 * analysis rate of 11025 Hz, and the biquad sections it is built from. prepare picks the factor,
 * sets the output rate to the input rate divided by it, zeroes the phase and designs a cascade of
 * low-pass sections with zero state. process then runs each input sample through every section in
 * order and appends one output for each factor-th input, carrying filter state and phase from one
 * call to the next. The tests pin the factor table, the frequency response, which samples are
 * kept, independence from block sizes, behaviour on unusable rates and empty blocks, and golden
 * bit patterns of output, state and coefficients.
 */
#include "analysis/Decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace plix
{
namespace
{
// The target rate passed to every prepare call; the input rate divided by it and rounded gives the
// factor, e.g. 44100 / 11025 = 4.
constexpr double analysisRate = 11025.0;
constexpr double pi = 3.141592653589793;

// Evaluates the cascade's transfer function on the unit circle at an angle in radians per sample:
// each section contributes (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), and the product
// over all sections is the whole filter's complex gain. At angle 0 both delay terms are 1, so the
// gain is the product of (b0 + b1 + b2) / (1 + a1 + a2).
std::complex<double> responseAt (const Decimator& d, double radiansPerSample)
{
    // z^-1 on the unit circle is e^(-jω), and z^-2 is its square.
    const std::complex<double> z1 = std::polar (1.0, -radiansPerSample);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const auto& s : d.sections)
        h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
    return h;
}

// Uniform noise in [-1, 1); a fixed seed gives the same samples on every run and to every
// decimator within one test.
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// A default-constructed section must be an exact identity, for zero, tiny and large values alike,
// since EXPECT_EQ allows no rounding.
TEST (Biquad, ConstructedSectionPassesInputUnchanged)
{
    Biquad b;
    for (double x : { 0.0, 1.0, -0.25, 1e-300, 12345.678 })
        EXPECT_EQ (b.process (x), x);
}

// One row of the factor table: the input rate, the factor prepare should pick, and the output rate
// written to about a hundredth of a hertz.
struct RateCase
{
    double inputRate;
    int factor;
    double outputRate;
};

class DecimatorRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (DecimatorRates, FactorOutputRateAndCutoff)
{
    const auto c = GetParam();
    Decimator d;
    d.prepare (c.inputRate, analysisRate);
    EXPECT_EQ (d.factor, c.factor);
    // The tolerance absorbs table rates written to two decimals, such as 32000 / 3 = 10666.666...
    EXPECT_NEAR (d.outputRate, c.outputRate, 0.005);
    // Exact equality: the output rate must be the plain quotient of the input rate and the factor.
    EXPECT_EQ (d.outputRate, c.inputRate / c.factor);
    EXPECT_EQ (d.phase, 0);

    // Only a factor above one filters; at factor one samples pass through unchanged, as a later
    // test checks, so the response checks do not apply.
    if (c.factor == 1)
        return;

    // Butterworth: unit gain at DC, -3 dB at 0.42 x output rate, steep beyond.
    const double cutoff = 2.0 * pi * 0.42 * d.outputRate / c.inputRate;
    // At zero frequency the cascade must have unit gain, so a steady level survives decimation.
    EXPECT_NEAR (std::abs (responseAt (d, 0.0)), 1.0, 1e-12);
    // The cut-off is 0.42 of the output rate, e.g. 4630.5 Hz for 44100 in and 11025 out, just
    // under the output's Nyquist frequency of 5512.5 Hz.
    EXPECT_NEAR (std::abs (responseAt (d, cutoff)), std::sqrt (0.5), 1e-7);
    // At half the cut-off the gain must still be flat to within 1e-4.
    EXPECT_NEAR (std::abs (responseAt (d, 0.5 * cutoff)), 1.0, 1e-4);
    EXPECT_LT (std::abs (responseAt (d, 2.0 * cutoff)), 0.004); // below -48 dB
}

// The factor is the input rate over 11025 rounded to the nearest whole number: 48000 / 11025 =
// 4.35 gives 4, 192000 / 11025 = 17.41 gives 17, and 16000 / 11025 = 1.45 gives 1, so rates below
// 1.5 times the target are left as they are.
INSTANTIATE_TEST_SUITE_P (Table, DecimatorRates,
                          ::testing::Values (RateCase { 8000.0, 1, 8000.0 },
                                             RateCase { 11025.0, 1, 11025.0 },
                                             RateCase { 16000.0, 1, 16000.0 },
                                             RateCase { 16537.5, 2, 8268.75 },
                                             // A quotient of 2.5: halves go away from zero, not to the even 2.
                                             RateCase { 27562.5, 3, 9187.5 },
                                             RateCase { 22050.0, 2, 11025.0 },
                                             RateCase { 24000.0, 2, 12000.0 },
                                             RateCase { 32000.0, 3, 10666.67 },
                                             RateCase { 44100.0, 4, 11025.0 },
                                             RateCase { 48000.0, 4, 12000.0 },
                                             RateCase { 88200.0, 8, 11025.0 },
                                             RateCase { 96000.0, 9, 10666.67 },
                                             RateCase { 176400.0, 16, 11025.0 },
                                             RateCase { 192000.0, 17, 11294.12 }));

// factorFor falls back to 1 when the rounded quotient is zero or less, not a number, infinite or
// beyond the int range. 5512.4 / 11025 rounds to 0 and falls back to 1; 16537.4 just misses the
// 1.5 that would round up to 2; 2147483647.5 rounds half away from zero to 2147483648, one past
// the int range, while 2147483647 itself is kept.
TEST (Decimator, UnusableQuotientsGiveFactorOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double input, target;
        int factor;
    };
    const Case cases[] = {
        { 0.0, analysisRate, 1 },   { -44100.0, analysisRate, 1 }, { nan, analysisRate, 1 },
        { inf, analysisRate, 1 },   { 44100.0, 0.0, 1 },           { 44100.0, nan, 1 },
        { 1e300, analysisRate, 1 }, { 5512.4, analysisRate, 1 },   { 16537.4, analysisRate, 1 },
        { 2147483647.0, 1.0, 2147483647 }, { 2147483648.0, 1.0, 1 }, { 2147483647.5, 1.0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Decimator::factorFor (c.input, c.target), c.factor) << c.input << " / " << c.target;

    // prepare follows the same rule: a zero input rate gives factor 1 and an output rate of 0 / 1
    // = 0.
    Decimator d;
    d.prepare (0.0, analysisRate);
    EXPECT_EQ (d.factor, 1);
    EXPECT_EQ (d.outputRate, 0.0);
}

// 16000 Hz gives factor 1, so every input sample is copied out exactly and the phase stays at 0.
TEST (Decimator, FactorOnePassesSamplesThroughUnfiltered)
{
    Decimator d;
    d.prepare (16000.0, analysisRate);
    const std::vector<float> in { 1.0f, -0.5f, 0.0f, 3.0e-8f, -1.0f };
    std::vector<float> out { 7.0f };
    d.process (in.data(), static_cast<int32_t> (in.size()), out);
    ASSERT_EQ (out.size(), in.size() + 1);
    EXPECT_EQ (out[0], 7.0f); // appends, never clears
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ (out[i + 1], in[i]);
    EXPECT_EQ (d.phase, 0);
}

// Zero and negative counts must be no-ops: nothing appended, and the phase and every section's two
// state values unchanged.
TEST (Decimator, NonPositiveCountAppendsNothingAndKeepsState)
{
    for (double rate : { 16000.0, 44100.0 })
    {
        Decimator d;
        d.prepare (rate, analysisRate);
        const float x[3] = { 0.5f, 0.25f, 0.125f };
        std::vector<float> out;
        d.process (x, 3, out);
        // A snapshot of the whole decimator, state and phase, taken after one real block.
        const auto before = d;
        d.process (x, 0, out);
        d.process (x, -5, out);
        // The first call of three samples yields all three at factor 1, and only sample 0 at
        // factor 4 (3 / 4 = 0, plus 1); the later calls must add nothing.
        EXPECT_EQ (out.size(), 3u / static_cast<unsigned> (d.factor) + (d.factor == 1 ? 0u : 1u));
        EXPECT_EQ (d.phase, before.phase);
        for (int k = 0; k < Decimator::numSections; ++k)
        {
            EXPECT_EQ (d.sections[k].z1, before.sections[k].z1);
            EXPECT_EQ (d.sections[k].z2, before.sections[k].z2);
        }
    }
}

// The kept samples are the filtered input samples 0, f, 2f, ... of a plain run of the four sections.
TEST (Decimator, KeepsEveryFactorthFilteredSampleFromTheFirst)
{
    // These rates give factors 2, 4 and 9.
    for (double rate : { 22050.0, 44100.0, 96000.0 })
    {
        Decimator d;
        d.prepare (rate, analysisRate);
        // A copy of the freshly designed sections, run below one sample at a time as the reference
        // the decimator must match exactly.
        auto reference = d.sections;
        const auto in = noise (1000, 7);

        std::vector<float> out;
        d.process (in.data(), static_cast<int32_t> (in.size()), out);

        std::vector<float> expected;
        for (size_t i = 0; i < in.size(); ++i)
        {
            double y = in[i];
            for (auto& s : reference)
                y = s.process (y);
            // Every sample passes through the filters so their state keeps pace, but only indices
            // divisible by the factor are kept, counted from 0, so the first sample is always
            // kept.
            if (i % static_cast<size_t> (d.factor) == 0)
                expected.push_back (static_cast<float> (y));
        }
        ASSERT_EQ (out.size(), expected.size()) << rate;
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << rate << " sample " << i;
    }
}

// With factor 4 the kept inputs are 0 and 4; splitting six samples into blocks of three shows the
// phase carried across the call boundary.
TEST (Decimator, FactorFourWithBlocksOfThree)
{
    Decimator whole;
    whole.prepare (44100.0, analysisRate);
    const float in[6] = { 1.0f, 0.5f, -0.25f, 0.75f, -1.0f, 0.125f };
    std::vector<float> all;
    whole.process (in, 6, all);
    ASSERT_EQ (all.size(), 2u);

    Decimator d;
    d.prepare (44100.0, analysisRate);
    std::vector<float> first, second;
    d.process (in, 3, first);
    // The phase is the number of inputs taken so far modulo the factor: 3 after the first block,
    // and 6 mod 4 = 2 after the second.
    EXPECT_EQ (d.phase, 3);
    d.process (in + 3, 3, second);
    EXPECT_EQ (d.phase, 2);
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (second.size(), 1u);
    EXPECT_EQ (first[0], all[0]);  // input sample 0
    EXPECT_EQ (second[0], all[1]); // input sample 4, the second of the second block
}

// The whole buffer, one sample per call and random block sizes must all give identical output for
// factors 3, 4 and 17; 20011 divides by none of them, so the input ends partway through a period.
TEST (Decimator, OutputIndependentOfBlockSplit)
{
    const auto in = noise (20011, 3);
    for (double rate : { 32000.0, 48000.0, 192000.0 })
    {
        Decimator a;
        a.prepare (rate, analysisRate);
        std::vector<float> whole;
        a.process (in.data(), static_cast<int32_t> (in.size()), whole);

        Decimator b;
        b.prepare (rate, analysisRate);
        std::vector<float> single;
        for (size_t i = 0; i < in.size(); ++i)
            b.process (&in[i], 1, single);

        Decimator c;
        c.prepare (rate, analysisRate);
        std::vector<float> random;
        std::mt19937 rng (11);
        // Zero is in the range, so empty calls in mid-stream are exercised too.
        std::uniform_int_distribution<int> size (0, 777);
        for (size_t pos = 0; pos < in.size();)
        {
            const auto n = std::min<size_t> (static_cast<size_t> (size (rng)), in.size() - pos);
            c.process (in.data() + pos, static_cast<int32_t> (n), random);
            pos += n;
        }

        EXPECT_EQ (single, whole) << rate;
        EXPECT_EQ (random, whole) << rate;
    }
}

// A second prepare must reset the factor, phase and filter state, so a reused decimator matches a
// new one.
TEST (Decimator, PrepareAgainForgetsEarlierInput)
{
    const auto in = noise (5000, 5);
    Decimator fresh;
    fresh.prepare (44100.0, analysisRate);
    std::vector<float> expected;
    fresh.process (in.data(), 4000, expected);

    Decimator reused;
    // At 96000 Hz the factor is 9, and 3001 inputs leave a phase of 3001 mod 9 = 4.
    reused.prepare (96000.0, analysisRate);
    std::vector<float> ignored;
    reused.process (in.data() + 1000, 3001, ignored); // leaves state and a non-zero phase behind
    reused.prepare (44100.0, analysisRate);
    std::vector<float> out;
    reused.process (in.data(), 4000, out);
    EXPECT_EQ (out, expected);
}

// Digital silence after a loud passage leaves the filter state cycling through subnormal values; the
// decimator must give exactly what the plain sample-by-sample loop gives, signs of zero included,
// and end in the same state, however the input is split into blocks.
TEST (Decimator, SilenceAfterSoundMatchesThePlainLoopBitForBit)
{
    std::vector<float> in;
    auto append = [&in] (std::vector<float> part) { in.insert (in.end(), part.begin(), part.end()); };
    append (noise (3000, 21));
    append (std::vector<float> (100000, 0.0f));
    // Marks the end of the first 100000 zeros, where the reference state is checked to be below
    // the normal range but not zero.
    const size_t firstSilenceEnd = in.size();
    // Negative zeros form a separate run, since -0.0 and 0.0 compare equal as floats but differ in
    // their bits.
    append (std::vector<float> (3000, -0.0f));
    append (std::vector<float> (5000, 0.0f));
    append (noise (700, 22));
    append (std::vector<float> (70001, 0.0f));
    append (noise (300, 23));

    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Decimator prepared;
        prepared.prepare (rate, analysisRate);

        // The reference runs on its own copy of the sections; prepared itself stays untouched, so
        // each split below starts from the same state.
        auto reference = prepared.sections;
        std::vector<float> expected;
        for (size_t i = 0; i < in.size(); ++i)
        {
            double y = in[i];
            for (auto& section : reference)
                y = section.process (y);
            if (i % static_cast<size_t> (prepared.factor) == 0)
                expected.push_back (static_cast<float> (y));

            if (i + 1 == firstSilenceEnd)
            {
                // The case at issue: a state below the normal range that is not zero.
                bool anyNonZero = false;
                for (const auto& section : reference)
                {
                    // numeric_limits<double>::min() is the smallest normal double, so these assert
                    // that the state has decayed below the normal range.
                    ASSERT_LT (std::abs (section.z1), std::numeric_limits<double>::min());
                    ASSERT_LT (std::abs (section.z2), std::numeric_limits<double>::min());
                    anyNonZero = anyNonZero || section.z1 != 0.0 || section.z2 != 0.0;
                }
                ASSERT_TRUE (anyNonZero);
            }
        }

        // Seeded once per rate and used only for the random splits, which include blocks of zero
        // samples.
        std::mt19937 rng (5);
        std::uniform_int_distribution<int> size (0, 40000);
        for (bool wholeBlock : { true, false })
        {
            // Copies the prepared decimator so both splits start from identical coefficients, zero
            // state and zero phase.
            Decimator d = prepared;
            std::vector<float> out;
            for (size_t pos = 0; pos < in.size();)
            {
                // With wholeBlock the first call takes the entire input, and the loop ends after
                // it.
                const auto n = wholeBlock ? in.size() : std::min<size_t> (static_cast<size_t> (size (rng)), in.size() - pos);
                d.process (in.data() + pos, static_cast<int32_t> (n), out);
                pos += n;
            }
            ASSERT_EQ (out.size(), expected.size());
            // memcmp compares raw bits; EXPECT_EQ on floats would treat 0.0 and -0.0 as equal.
            EXPECT_EQ (0, std::memcmp (out.data(), expected.data(), out.size() * sizeof (float))) << wholeBlock;
            // The phase ends at the total number of inputs modulo the factor, however the input
            // was split.
            EXPECT_EQ (d.phase, static_cast<int32_t> (in.size() % static_cast<size_t> (d.factor)));
            for (size_t k = 0; k < Decimator::numSections; ++k)
            {
                EXPECT_EQ (0, std::memcmp (&d.sections[k].z1, &reference[k].z1, sizeof (double))) << k;
                EXPECT_EQ (0, std::memcmp (&d.sections[k].z2, &reference[k].z2, sizeof (double))) << k;
            }
        }
    }
}

// A tone in the pass band keeps its level; one above the output's Nyquist frequency is removed.
TEST (Decimator, SuppressesAliases)
{
    // Feeds one second of a unit sine at 44100 Hz, decimated by 4 to 11025 Hz, and returns the
    // peak of the second half of the output.
    auto levelAfter = [] (double toneHz) {
        Decimator d;
        d.prepare (44100.0, analysisRate);
        std::vector<float> in (44100);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float> (std::sin (2.0 * pi * toneHz * static_cast<double> (i) / 44100.0));
        std::vector<float> out;
        d.process (in.data(), static_cast<int32_t> (in.size()), out);
        double peak = 0.0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) // past the filter's settling
            peak = std::max (peak, std::abs (static_cast<double> (out[i])));
        return peak;
    };
    // 440 Hz lies well inside the pass band, far below the 4630.5 Hz cut-off, so the level must
    // stay within 1e-3 of 1.
    EXPECT_NEAR (levelAfter (440.0), 1.0, 1e-3);
    // 9000 Hz is above the 5512.5 Hz output Nyquist frequency and would fold to 11025 - 9000 =
    // 2025 Hz if left unfiltered; it must fall below 1 % of full level.
    EXPECT_LT (levelAfter (9000.0), 0.01);
}

// Values worked out independently in double arithmetic with one rounding per operation; a fused
// multiply-add or a reordered state update changes the low bits.
TEST (Decimator, GoldenOutput)
{
    // A fixed 64-sample input: sin(0.7 i), plus 0.5 on every fifth sample.
    std::vector<float> in (64);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (std::sin (static_cast<double> (i) * 0.7) + (i % 5 == 0 ? 0.5 : 0.0));

    struct Case
    {
        double rate;
        std::vector<float> expected;
    };
    // At 44100 Hz the kept inputs are 0, 4, ..., 60, giving 16 outputs; at 96000 Hz the factor is
    // 9 and the kept inputs are 0, 9, ..., 63, giving 8.
    const Case cases[] = {
        { 44100.0,
          { 0x1.1840840000000p-16f, 0x1.7fbf5c0000000p-6f, 0x1.82f8c20000000p-2f, 0x1.a33b180000000p-2f,
            -0x1.a906020000000p-2f, 0x1.2f0c020000000p-1f, -0x1.fb44e40000000p-3f, 0x1.003d3c0000000p-2f,
            0x1.41d53a0000000p-3f, -0x1.25ca400000000p-3f, 0x1.f4a4660000000p-2f, -0x1.8889a60000000p-2f,
            0x1.3d17500000000p-1f, -0x1.9306e60000000p-2f, 0x1.0607da0000000p-1f, -0x1.7959160000000p-3f } },
        { 96000.0,
          { 0x1.c8645c0000000p-25f, 0x1.7e74ae0000000p-7f, 0x1.a02c900000000p-3f, 0x1.3bc7d60000000p-3f,
            0x1.9af1460000000p-5f, 0x1.0998d80000000p-3f, 0x1.6b194a0000000p-4f, 0x1.a3caee0000000p-4f } },
    };
    for (const auto& c : cases)
    {
        Decimator d;
        d.prepare (c.rate, analysisRate);
        std::vector<float> out;
        d.process (in.data(), static_cast<int32_t> (in.size()), out);
        // Vector equality on floats: every golden value must match exactly.
        EXPECT_EQ (out, c.expected) << c.rate;

        if (c.rate != 44100.0)
            continue;
        // The float output hides most double-level differences; the filter state does not.
        const Biquad& first = d.sections[0];
        EXPECT_EQ (first.b0, 0x1.0c6977a7fa5bdp-4);
        EXPECT_EQ (first.b1, 0x1.0c6977a7fa5bdp-3);
        EXPECT_EQ (first.b2, 0x1.0c6977a7fa5bdp-4);
        EXPECT_EQ (first.a1, -0x1.f9579d2aacbacp-1);
        EXPECT_EQ (first.a2, 0x1.fe3163faa7a2dp-3);
        // The state after all 64 inputs, one row per section in cascade order.
        const double state[Decimator::numSections][2] = { { -0x1.5076ecaddf22dp-2, 0x1.9d404e9d5f59dp-4 },
                                                          { -0x1.53cb280b90d70p-5, -0x1.fd8d5fb511b5ep-5 },
                                                          { 0x1.2d747d9fcb50ap-2, -0x1.31b18a67cd579p-3 },
                                                          { 0x1.924e780b0ff42p-3, 0x1.0a2223874dd64p-3 } };
        for (size_t k = 0; k < Decimator::numSections; ++k)
        {
            EXPECT_EQ (d.sections[k].z1, state[k][0]) << k;
            EXPECT_EQ (d.sections[k].z2, state[k][1]) << k;
        }
    }
}

// At 44.1 kHz the cut-off angle comes out the same whichever way its product is grouped; at 48 kHz it
// does not, so these bits pin the order ((outputRate x 0.42) x 2pi) / inputRate as well as every
// section's D constant and coefficient formula. Worked out independently, one rounding per operation.
TEST (Decimator, GoldenCoefficientsAt48k)
{
    // 48000 / 11025 = 4.35 rounds to 4, so the output rate is exactly 12000.
    Decimator d;
    d.prepare (48000.0, analysisRate);
    ASSERT_EQ (d.factor, 4);
    EXPECT_EQ (d.outputRate, 12000.0);

    const double expected[Decimator::numSections][4] = { // b0, b1, a1, a2
        { 0x1.0c6977a7fa5bfp-4, 0x1.0c6977a7fa5bfp-3, -0x1.f9579d2aacbabp-1, 0x1.fe3163faa7a2ap-3 },
        { 0x1.1caf0d9a53cd6p-4, 0x1.1caf0d9a53cd6p-3, -0x1.0bfd1ab9c46edp+0, 0x1.4ca378816588bp-2 },
        { 0x1.409878db08fd6p-4, 0x1.409878db08fd6p-3, -0x1.2dcb6179cbad4p+0, 0x1.f7c5fec237b27p-2 },
        { 0x1.7fdcf7fdaa28bp-4, 0x1.7fdcf7fdaa28bp-3, -0x1.695a0b2103987p+0, 0x1.92a29240dc453p-1 },
    };
    // Each section's b2 must equal its b0, and a freshly prepared section's state must be zero.
    for (size_t k = 0; k < Decimator::numSections; ++k)
    {
        const Biquad& s = d.sections[k];
        EXPECT_EQ (s.b0, expected[k][0]) << k;
        EXPECT_EQ (s.b1, expected[k][1]) << k;
        EXPECT_EQ (s.b2, expected[k][0]) << k;
        EXPECT_EQ (s.a1, expected[k][2]) << k;
        EXPECT_EQ (s.a2, expected[k][3]) << k;
        EXPECT_EQ (s.z1, 0.0);
        EXPECT_EQ (s.z2, 0.0);
    }
}

} // namespace
} // namespace plix

#include "analysis/Decimator.h"

#include "analysis/EngineMath.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace plix
{
namespace
{
constexpr double cutoffRatio = 0.42; // -3 dB point, as a fraction of the output rate

// Twice the Q of each pole pair of an 8th-order Butterworth low-pass, used exactly as written.
constexpr double sectionD[Decimator::numSections] = { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };

// Longest repetition of the decayed filter state that silence is searched for; the cycles seen at
// the rates files come in are a few hundred samples at most.
constexpr int32_t maxSilentCycle = 4096;

using Sections = std::array<Biquad, Decimator::numSections>;

double filter (Sections& s, double x) noexcept
{
    for (auto& section : s)
        x = section.process (x);
    return x;
}

bool isPositiveZero (float x) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits == 0;
}

bool hasDecayed (const Biquad& section) noexcept
{
    constexpr double smallestNormal = std::numeric_limits<double>::min();
    return std::abs (section.z1) < smallestNormal && std::abs (section.z2) < smallestNormal;
}

// Bit for bit, so that a signed zero or a different subnormal never counts as the same state.
bool sameState (const Sections& a, const Sections& b) noexcept
{
    for (size_t k = 0; k < a.size(); ++k)
        if (std::memcmp (&a[k].z1, &b[k].z1, sizeof (double)) != 0 || std::memcmp (&a[k].z2, &b[k].z2, sizeof (double)) != 0)
            return false;
    return true;
}

// Filters run samples of +0 from a state that has decayed below the normal range, exactly as the
// plain loop does. There the rounding traps the state in a short cycle of subnormal values, and
// subnormal arithmetic runs tens of times slower than normal: after a loud passage, trailing digital
// silence would cost seconds per minute. Once the state is back where a cycle began, every further
// whole cycle repeats the same outputs and ends in the same state, so those are appended unfiltered.
// Returns the phase after the run.
int32_t filterDecayedSilence (Sections& s, int32_t factor, int32_t phase, int32_t run, std::vector<float>& output)
{
    std::array<float, maxSilentCycle> cycle;
    Sections cycleStart = s;
    int32_t period = 0;
    int32_t done = 0;
    while (done < run)
    {
        const auto y = static_cast<float> (filter (s, 0.0));
        if (phase == 0)
            output.push_back (y);
        if (++phase == factor)
            phase = 0;
        ++done;
        cycle[static_cast<size_t> (period++)] = y;

        if (sameState (s, cycleStart))
        {
            const int32_t skipped = ((run - done) / period) * period;
            for (int32_t k = 0, c = 0; k < skipped; ++k)
            {
                if (phase == 0)
                    output.push_back (cycle[static_cast<size_t> (c)]);
                if (++phase == factor)
                    phase = 0;
                if (++c == period)
                    c = 0;
            }
            done += skipped;
            period = 0;
        }
        else if (period == maxSilentCycle)
        {
            // Not on a cycle yet, or on a longer one: start looking again from here.
            cycleStart = s;
            period = 0;
        }
    }
    return phase;
}
} // namespace

int32_t Decimator::factorFor (double inputSampleRate, double targetRate) noexcept
{
    const double rounded = std::round (inputSampleRate / targetRate);
    int32_t result = 0;
    // NaN fails both comparisons, infinities the range test.
    if (rounded >= static_cast<double> (std::numeric_limits<int32_t>::min())
        && rounded <= static_cast<double> (std::numeric_limits<int32_t>::max()))
        result = static_cast<int32_t> (rounded);
    return result < 1 ? 1 : result;
}

void Decimator::prepare (double inputSampleRate, double targetRate)
{
    factor = factorFor (inputSampleRate, targetRate);
    outputRate = inputSampleRate / factor;

    const double w0 = ((outputRate * cutoffRatio) * twoPi) / inputSampleRate;
    const double c = std::cos (w0);
    const double s = std::sin (w0);

    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[static_cast<size_t> (k)];
        const double alpha = s / sectionD[k];
        const double a0 = alpha + 1.0;
        section.b0 = ((1.0 - c) * 0.5) / a0;
        section.b1 = (1.0 - c) / a0;
        section.b2 = section.b0;
        section.a1 = (c * -2.0) / a0;
        section.a2 = (1.0 - alpha) / a0;
        section.reset();
    }

    phase = 0;
}

void Decimator::process (const float* input, int32_t count, std::vector<float>& output)
{
    if (count <= 0)
        return;

    if (factor == 1)
    {
        output.insert (output.end(), input, input + count);
        return;
    }

    // Sections in locals so the compiler keeps the state in registers across the block.
    static_assert (numSections == 4, "the loop below names each section");
    auto s0 = sections[0];
    auto s1 = sections[1];
    auto s2 = sections[2];
    auto s3 = sections[3];
    int32_t p = phase;

    for (int32_t i = 0; i < count;)
    {
        for (; i < count; ++i)
        {
            if (isPositiveZero (input[i]) && hasDecayed (s0) && hasDecayed (s1) && hasDecayed (s2) && hasDecayed (s3))
                break;
            const double y = s3.process (s2.process (s1.process (s0.process (static_cast<double> (input[i])))));
            if (p == 0)
                output.push_back (static_cast<float> (y));
            if (++p == factor)
                p = 0;
        }
        if (i == count)
            break;

        int32_t run = 1;
        while (run < count - i && isPositiveZero (input[i + run]))
            ++run;
        Sections s { s0, s1, s2, s3 };
        p = filterDecayedSilence (s, factor, p, run, output);
        s0 = s[0];
        s1 = s[1];
        s2 = s[2];
        s3 = s[3];
        i += run;
    }

    sections[0] = s0;
    sections[1] = s1;
    sections[2] = s2;
    sections[3] = s3;
    phase = p;
}

} // namespace plix

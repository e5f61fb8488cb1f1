#include "analysis/Decimator.h"

#include "analysis/EngineMath.h"

#include <cmath>
#include <limits>

namespace plix
{
namespace
{
constexpr double cutoffRatio = 0.42; // -3 dB point, as a fraction of the output rate

// Twice the Q of each pole pair of an 8th-order Butterworth low-pass, used exactly as written.
constexpr double sectionD[Decimator::numSections] = { 1.01959116, 1.20268978, 1.79995244, 5.1258309 };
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
    auto s0 = sections[0];
    auto s1 = sections[1];
    auto s2 = sections[2];
    auto s3 = sections[3];
    int32_t p = phase;

    for (int32_t i = 0; i < count; ++i)
    {
        const double y = s3.process (s2.process (s1.process (s0.process (static_cast<double> (input[i])))));
        if (p == 0)
            output.push_back (static_cast<float> (y));
        if (++p == factor)
            p = 0;
    }

    sections[0] = s0;
    sections[1] = s1;
    sections[2] = s2;
    sections[3] = s3;
    phase = p;
}

} // namespace plix

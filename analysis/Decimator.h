#pragma once

#include "analysis/Biquad.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plix
{

// Anti-alias low-pass (8th-order Butterworth as four biquads) followed by keeping every factor-th sample.
class Decimator
{
public:
    static constexpr int numSections = 4;

    // Chooses the factor for the rate pair, designs the low-pass and clears the filter memory and phase.
    void prepare (double inputSampleRate, double targetRate);

    // Appends the decimated samples of the block to output; the filter state carries over between calls.
    void process (const float* input, int32_t count, std::vector<float>& output);

    // Nearest whole quotient inputRate / targetRate (halves away from zero), at least 1;
    // 1 also for quotients that are not finite or do not fit 32 bits.
    static int32_t factorFor (double inputSampleRate, double targetRate) noexcept;

    std::array<Biquad, numSections> sections {};
    int32_t factor = 1;
    int32_t phase = 0;
    double outputRate = 44100.0;
};

} // namespace plix

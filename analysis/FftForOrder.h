#pragma once

#include "analysis/EngineMath.h"
#include "analysis/Fft.h"

#include <cstdint>
#include <memory>

namespace plix
{

// Transform plan for an analyser's fftOrder setting. The frame size is 1 shifted left by the order
// taken modulo 32; 2^31 does not fit the 32-bit sample counts, so that order gets no plan and the
// analyser ignores its input.
inline std::unique_ptr<Fft> makeFftForOrder (int32_t fftOrder)
{
    constexpr int maxTransformOrder = 30;
    const int order = wrapIndex (fftOrder, 32);
    if (order > maxTransformOrder)
        return nullptr;
    return std::make_unique<Fft> (order);
}

} // namespace plix

#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix
{

constexpr double twoPi = 6.283185307179586;
constexpr double referenceA4Hz = 440.0; // concert pitch, MIDI note 69
constexpr double secondsPerMinute = 60.0;

// x modulo m taken into 0..m-1 for either sign of x (m > 0).
inline int wrapIndex (int64_t x, int m)
{
    const auto r = static_cast<int> (x % m);
    return r < 0 ? r + m : r;
}

// Periodic Hann window of n points: each value computed in double, then rounded to float.
inline void fillHannWindow (std::vector<float>& window, int n)
{
    window.resize (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        window[static_cast<size_t> (i)] = static_cast<float> (0.5 - std::cos ((i * twoPi) / n) * 0.5);
}

} // namespace plix

#pragma once

// Deterministic signals and onset curves for the tempo analyser's tests.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace plix::tempotest
{

constexpr double analysisRate = 11025.0;
constexpr double onsetRate = analysisRate / 64.0; // onset values per second with the program's hop

inline std::vector<float> whiteNoise (size_t count, float amplitude, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// Noise clicks that decay within about 15 ms, one on every beat, over a faint noise floor.
inline std::vector<float> clickTrack (double bpm, double seconds, double rate, uint32_t seed, double floorLevel = 0.001)
{
    const auto count = static_cast<size_t> (seconds * rate);
    std::vector<float> x (count);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    for (auto& v : x)
        v = static_cast<float> (floorLevel * dist (rng));

    const double beatSamples = rate * 60.0 / bpm;
    const auto clickLength = static_cast<size_t> (0.03 * rate);
    const double decay = 1.0 / (0.005 * rate);
    for (int beat = 0;; ++beat)
    {
        const auto start = static_cast<size_t> (std::llround (beat * beatSamples));
        if (start >= count)
            break;
        for (size_t i = 0; i < clickLength && start + i < count; ++i)
            x[start + i] += static_cast<float> (0.5 * std::exp (-static_cast<double> (i) * decay) * dist (rng));
    }
    return x;
}

// An onset curve of n values with a triangular bump of the given height and half-width (in values)
// centred on every multiple of period after offset.
inline std::vector<float> pulseCurve (int n, double period, double offset, float height, int halfWidth = 0)
{
    std::vector<float> curve (static_cast<size_t> (n), 0.0f);
    for (int k = 0;; ++k)
    {
        const double centre = offset + k * period;
        if (centre >= n + halfWidth)
            break;
        const auto c = static_cast<int> (std::lround (centre));
        for (int d = -halfWidth; d <= halfWidth; ++d)
        {
            const int i = c + d;
            if (i < 0 || i >= n)
                continue;
            const float v = height * (1.0f - static_cast<float> (std::abs (d)) / static_cast<float> (halfWidth + 1));
            if (v > curve[static_cast<size_t> (i)])
                curve[static_cast<size_t> (i)] = v;
        }
    }
    return curve;
}

} // namespace plix::tempotest

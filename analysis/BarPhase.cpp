#include "analysis/BarPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plix
{
namespace
{
constexpr double peakSearchSeconds = 0.04; // half-width of the window around each bar start
constexpr double noBestSum = -1.0;         // below any sum, so an all-zero curve still picks offset 0
}

double findBarPhase (const std::vector<float>& onsets, double framesPerSecond, double barSeconds)
{
    const auto n = static_cast<int64_t> (onsets.size());
    const double barValues = std::round (framesPerSecond * barSeconds);

    if (n <= 0 || ! (barValues > 1.0))
        return 0.0;

    // Offsets and strides of n or more reach at most one bar start, at the offset itself, and offsets from n
    // on none at all, so limiting both to n changes no sum and keeps the count within range.
    const int64_t barLength = barValues < static_cast<double> (n) ? static_cast<int64_t> (barValues) : n;
    const double halfWidthValues = std::round (framesPerSecond * peakSearchSeconds);
    const int64_t halfWidth = halfWidthValues >= 1.0 ? (halfWidthValues < static_cast<double> (n) ? static_cast<int64_t> (halfWidthValues) : n)
                                                      : 1;

    double bestSum = noBestSum;
    double phase = 0.0;

    for (int64_t offset = 0; offset < barLength; ++offset)
    {
        double sum = 0.0;
        for (int64_t start = offset; start < n; start += barLength)
        {
            const int64_t first = std::max<int64_t> (0, start - halfWidth);
            const int64_t last = std::min<int64_t> (n - 1, start + halfWidth);
            float peak = 0.0f;
            for (int64_t k = first; k <= last; ++k)
                if (onsets[static_cast<size_t> (k)] > peak)
                    peak = onsets[static_cast<size_t> (k)];
            sum += static_cast<double> (peak);
        }

        if (sum > bestSum)
        {
            bestSum = sum;
            phase = static_cast<double> (offset) / framesPerSecond;
        }
    }

    return phase;
}

} // namespace plix

#include "analysis/TempoAnalyser.h"

#include "analysis/EngineMath.h"
#include "analysis/FftForOrder.h"
#include "analysis/Log1p.h"

#include <algorithm>
#include <cmath>

namespace plix
{
void TempoAnalyser::prepare (double newSampleRate, const TempoSettings& newSettings)
{
    sampleRate = newSampleRate;
    settings = newSettings;

    fft = makeFftForOrder (settings.fftOrder);
    const int32_t frameSize = fft != nullptr ? fft->getSize() : 1;
    settings.hopSize = std::clamp (settings.hopSize, int32_t { 1 }, frameSize);

    const auto n = static_cast<size_t> (frameSize);
    const auto bins = n / 2 + 1;

    fillHannWindow (window, frameSize);

    windowed.assign (n, 0.0f);
    magnitudes.assign (bins, 0.0f);
    previousLog.assign (bins, 0.0f);
    currentLog.assign (bins, 0.0f);

    fifo.clear();
    fifo.reserve (2 * n);
    onsetCurve.clear();
    hasPrevious = false;
}

void TempoAnalyser::pushSamples (const float* samples, int32_t count)
{
    if (fft == nullptr || count <= 0)
        return;

    fifo.insert (fifo.end(), samples, samples + count);

    const auto frameSize = window.size();
    const auto hop = static_cast<size_t> (settings.hopSize);
    size_t position = 0;

    while (fifo.size() - position >= frameSize)
    {
        analyseFrame (fifo.data() + position);
        position += hop;
    }

    fifo.erase (fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t> (position));
}

void TempoAnalyser::analyseFrame (const float* frame)
{
    const size_t n = window.size();
    for (size_t i = 0; i < n; ++i)
        windowed[i] = frame[i] * window[i];

    fft->computeMagnitudes (windowed.data(), magnitudes.data());

    // All compressed magnitudes of the frame first, so that the logs run as one array.
    const size_t bins = n / 2;
    for (size_t k = 1; k <= bins; ++k)
        currentLog[k] = magnitudeGain * magnitudes[k];
    log1pArray (currentLog.data() + 1, currentLog.data() + 1, bins);

    // A growth clamped at zero adds exactly what a strict "grew" test lets through (0 adds nothing,
    // NaN becomes 0), so the sum runs without a branch per bin, in ascending bin order.
    double flux = 0.0;
    if (hasPrevious)
    {
        for (size_t k = 1; k <= bins; ++k)
        {
            const float growth = currentLog[k] - previousLog[k];
            flux += static_cast<double> (growth > 0.0f ? growth : 0.0f);
        }
    }
    previousLog.swap (currentLog);

    hasPrevious = true;
    onsetCurve.push_back (static_cast<float> (flux));
}

} // namespace plix

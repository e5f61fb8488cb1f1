/*
 * Turns a mono sample stream into an accumulated 120-bin pitch-class profile and a 100-bin cents
 * histogram. prepare must run first: it picks the transform, clamps the hop, sizes every buffer
 * and clears all accumulators. pushSamples queues samples in a FIFO and analyses each full frame,
 * advancing by the hop. flush analyses a zero-padded tail only if no frame was voiced so far. Each
 * frame is windowed and gated on RMS, then its spectral peaks are refined in log magnitude, turned
 * into MIDI pitches and spread into both accumulators, with an optional capped store of per-frame
 * profiles.
 */
#include "analysis/KeyAnalyser.h"

#include "analysis/EngineMath.h"
#include "analysis/FftForOrder.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace plix
{
namespace
{
constexpr double referenceA4Midi = 69.0;
constexpr double semitonesPerOctave = 12.0;
constexpr int minBandBin = 2;       // lowest bin that may be a peak
constexpr int nyquistGuardBins = 2; // highest peak bin is half - this
constexpr float peakFloorRatio = 1e-4f;
constexpr float logFloor = 1e-12f;

// Band edges as 32-bit bins; quotients outside that range are pinned to it.
int toBin (double x)
{
    // The negated comparisons send NaN to INT_MIN along with values at or below it.
    if (! (x > static_cast<double> (INT_MIN)))
        return INT_MIN;
    if (! (x < static_cast<double> (INT_MAX)))
        return INT_MAX;
    return static_cast<int> (x);
}
} // namespace

void KeyAnalyser::prepare (double newSampleRate, const KeySettings& newSettings)
{
    sampleRate = newSampleRate;
    settings = newSettings;

    auto newFft = makeFftForOrder (settings.fftOrder);
    // With no plan, n = 1 keeps the sizes below valid; pushSamples and flush then do nothing.
    const int n = newFft != nullptr ? newFft->getSize() : 1;

    // A hop of at most n keeps pos within the FIFO after the frame loop. A hop below 1 would never
    // advance pos.
    if (settings.hopSize > n)
        settings.hopSize = n;
    else if (settings.hopSize < 1)
        settings.hopSize = 1;

    fft = std::move (newFft);

    const int half = n / 2;
    fillHannWindow (window, n);

    // Bins 0..half fill half + 1 magnitudes, and the prefix array needs one more entry for
    // prefix[k + 1].
    windowed.assign (static_cast<size_t> (n), 0.0f);
    magnitudes.assign (static_cast<size_t> (half + 1), 0.0f);
    magnitudePrefix.assign (static_cast<size_t> (half + 2), 0.0);

    fifo.clear();
    fifo.reserve (static_cast<size_t> (2 * n));
    peaks.clear();
    // Peaks are strict local maxima, so at most every other bin is one.
    peaks.reserve (static_cast<size_t> (half / 2 + 1));
    profile.fill (0.0);
    centsHistogram.fill (0.0);
    voicedFrames = 0;
    frameCounter = 0;
    // Swapping with empty vectors releases their capacity, which clear would keep.
    std::vector<float>().swap (frameProfiles);
    std::vector<double>().swap (frameTimes);
    frameCapReached = false;
}

void KeyAnalyser::pushSamples (const float* samples, int32_t numSamples)
{
    if (fft == nullptr || numSamples <= 0)
        return;

    fifo.insert (fifo.end(), samples, samples + numSamples);

    const size_t n = static_cast<size_t> (fft->getSize());
    const size_t hop = static_cast<size_t> (settings.hopSize);
    size_t pos = 0;
    // Example with n = 4096, hop 1024 and 5000 queued samples: one frame at 0, then 3976 < 4096
    // stops the loop, and 1024 samples are erased.
    while (fifo.size() - pos >= n)
    {
        analyseFrame (fifo.data() + pos);
        pos += hop;
    }

    if (pos > 0)
        fifo.erase (fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t> (pos));
}

void KeyAnalyser::flush()
{
    // After pushSamples fewer than n samples remain, so the resize only pads with zeros. When some
    // frame was already voiced, the tail is dropped.
    if (fft != nullptr && voicedFrames == 0 && fifo.size() >= static_cast<size_t> (minFlushSamples))
    {
        fifo.resize (static_cast<size_t> (fft->getSize()), 0.0f);
        analyseFrame (fifo.data());
    }
    fifo.clear();
}

void KeyAnalyser::analyseFrame (const float* frame)
{
    const int n = fft->getSize();
    const int half = n / 2;
    const double binHz = sampleRate / n;

    // Silent and rejected frames still advance the counter, so storeFrame's hop * index stays the
    // frame's true start sample.
    const int64_t frameIndex = frameCounter;
    ++frameCounter;

    // Silence gate on the raw samples; the window is applied in the same pass.
    double sumSquares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float x = frame[i];
        windowed[static_cast<size_t> (i)] = x * window[static_cast<size_t> (i)];
        sumSquares += static_cast<double> (x) * static_cast<double> (x);
    }
    // The gate uses the RMS of the raw samples, not the windowed ones.
    const double rms = std::sqrt (sumSquares / n);
    if (rms < settings.silenceRms)
        return;

    fft->computeMagnitudes (windowed.data(), magnitudes.data());
    const float* const m = magnitudes.data();
    double* const prefix = magnitudePrefix.data();
    // Prefix sums give the sum of any bin range a..b as prefix[b + 1] - prefix[a].
    prefix[0] = 0.0;
    for (int k = 0; k <= half; ++k)
        prefix[k + 1] = prefix[k] + m[k];

    // Clamping to bins 2..half - 2 keeps m[k - 1] and m[k + 1] in range. At 11025 Hz and n = 4096
    // a bin is about 2.69 Hz, so a 50 Hz minimum gives ceil (18.6) = 19.
    const int lo = std::max (minBandBin, toBin (std::ceil (settings.minFrequency / binHz)));
    const int hi = std::min (toBin (std::floor (settings.maxFrequency / binHz)), half - nyquistGuardBins);
    if (hi <= lo)
        return;

    float maxMagnitude = 0.0f;
    for (int k = lo; k <= hi; ++k)
        maxMagnitude = std::max (maxMagnitude, m[k]);
    if (maxMagnitude <= 0.0f)
        return;
    const float peakFloor = maxMagnitude * peakFloorRatio;

    peaks.clear();
    double total = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        const float mk = m[k];
        // A rise on the left must be strict and the right side may be equal, so a two-bin plateau
        // counts once, at its left bin. The negations also reject NaN.
        if (! (m[k - 1] < mk) || ! (m[k + 1] <= mk) || ! (mk >= peakFloor))
            continue;

        // The local mean covers up to 49 bins, clipped at bin 0 and at half.
        const int a = std::max (0, k - peakMeanHalfWidth);
        const int b = std::min (k + peakMeanHalfWidth, half);
        const double localLevel = ((prefix[b + 1] - prefix[a]) / (b - a + 1)) * settings.peakThreshold;
        if (! (static_cast<double> (mk) >= localLevel))
            continue;

        // The floor avoids log (0) when a neighbour is zero.
        const double logLeft = std::log (std::max (logFloor, m[k - 1]));
        const double logCentre = std::log (mk);
        const double logRight = std::log (std::max (logFloor, m[k + 1]));

        // The offset comes from a parabola through the three log magnitudes. Only a curve opening
        // downward (den < 0) moves the peak, and it moves at most half a bin.
        const double den = (logLeft - 2.0 * logCentre) + logRight;
        double d = 0.0;
        if (den < 0.0)
            d = std::clamp (((logLeft - logRight) * 0.5) / den, -0.5, 0.5);

        // logCentre - (logLeft - logRight) * d / 4 is the parabola's vertex height, so the weight
        // is the refined magnitude raised to magnitudeExponent.
        const double weight = std::exp ((logCentre - (logLeft - logRight) * 0.25 * d) * settings.magnitudeExponent);
        // A peak at referenceA4Hz maps to pitch 69, and each doubling of frequency adds 12.
        const double midiPitch = std::log2 (((k + d) * binHz) / referenceA4Hz) * semitonesPerOctave + referenceA4Midi;

        peaks.push_back ({ midiPitch, weight });
        total += weight;
    }

    if (total <= 0.0)
        return;

    // Tonalness is the peak weights' share of all compressed magnitudes in the band, capped at 1
    // because refined peaks can exceed their bins. Frames whose energy lies outside peaks
    // therefore add less.
    double tonalness = 1.0;
    if (settings.tonalnessExponent > 0.0)
    {
        double compressedSum = 0.0;
        for (int k = lo; k <= hi; ++k)
            compressedSum += std::pow (static_cast<double> (m[k]), settings.magnitudeExponent);
        if (compressedSum > 0.0)
            tonalness = std::pow (std::min (total / compressedSum, 1.0), settings.tonalnessExponent);
    }

    PitchClassProfile frameProfile {};
    for (const auto& peak : peaks)
    {
        // The g values of one frame sum to tonalness, which bounds each frame's contribution.
        const double g = (peak.weight / total) * tonalness;

        // Pitch 69.25 gives 692.5 mod 120 = 92.5, split equally between bins 92 and 93. The %
        // guards c reaching exactly 120 after adding 120 to a tiny negative value.
        double c = std::fmod (peak.midiPitch * profileBinsPerSemitone, static_cast<double> (profileBinCount));
        if (c < 0.0)
            c += profileBinCount;
        const int i = static_cast<int> (c);
        const double f = c - i;
        frameProfile[static_cast<size_t> (i % profileBinCount)] += (1.0 - f) * g;
        frameProfile[static_cast<size_t> ((i + 1) % profileBinCount)] += f * g;

        // The fractional semitone in cents is split linearly between neighbouring cent bins, and
        // bin 99 wraps to 0.
        double e = std::fmod (peak.midiPitch * centsPerSemitone, centsPerSemitone);
        if (e < 0.0)
            e += centsPerSemitone;
        const int j = static_cast<int> (e);
        const double h = e - j;
        centsHistogram[static_cast<size_t> (j % centsBinCount)] += (1.0 - h) * g;
        centsHistogram[static_cast<size_t> ((j + 1) % centsBinCount)] += h * g;
    }

    for (int b = 0; b < profileBinCount; ++b)
        profile[static_cast<size_t> (b)] += frameProfile[static_cast<size_t> (b)];

    if (settings.keepFrameProfiles && ! frameCapReached)
        storeFrame (frameIndex, frameProfile);

    // Only frames that yielded peaks count as voiced, which is what flush checks.
    ++voicedFrames;
}

void KeyAnalyser::storeFrame (int64_t frameIndex, const PitchClassProfile& frameProfile)
{
    if (frameTimes.size() < static_cast<size_t> (maxStoredFrames))
    {
        const int n = fft->getSize();
        const int64_t startSample = static_cast<int64_t> (settings.hopSize) * frameIndex;
        // Times mark the frame centre. With hop 1024, index 3, n = 4096 and 11025 Hz this is (3072
        // + 2048) / 11025, about 0.464 s.
        frameTimes.push_back (static_cast<double> (startSample) / sampleRate + (n * 0.5) / sampleRate);
        // Each stored frame appends 120 floats in frame order, so frameProfiles always holds 120 *
        // frameTimes.size() values.
        for (double v : frameProfile)
            frameProfiles.push_back (static_cast<float> (v));
        return;
    }

    // Too many frames to weight them all: give up storage for the whole analysis.
    frameCapReached = true;
    std::vector<float>().swap (frameProfiles);
    std::vector<double>().swap (frameTimes);
}

} // namespace plix

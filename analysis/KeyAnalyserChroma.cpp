/*
 * Reads the accumulated histograms after flush. The cents histogram is smoothed circularly and its
 * peak refined into a tuning offset in [-50, 50) cents. The 120-bin profile is then folded into 12
 * pitch classes, shifted by that offset and normalised to sum 1. The weighted variant first
 * rebuilds a profile from the stored per-frame profiles.
 */
#include "analysis/KeyAnalyser.h"

#include "analysis/EngineMath.h"

#include <cmath>

namespace plix
{
namespace
{
constexpr int smoothingHalfWidth = 6;
constexpr int smoothingPeakWeight = 7; // kernel 1, 2, ... 7 ... 2, 1 around the centre
constexpr double halfSemitoneCents = 50.0;
} // namespace

double KeyAnalyser::estimateTuningCents() const
{
    const auto& hist = centsHistogram;
    double sum = 0.0;
    for (double v : hist)
        sum += v;
    if (sum <= 0.0)
        return 0.0;

    CentsHistogram smoothed {};
    for (int j = 0; j < centsBinCount; ++j)
    {
        double s = 0.0;
        // The triangular kernel weights 1..7..1 over 13 bins and wraps at the ends, since cents
        // are circular.
        for (int t = -smoothingHalfWidth; t <= smoothingHalfWidth; ++t)
            s += (smoothingPeakWeight - std::abs (t)) * hist[static_cast<size_t> (wrapIndex (j + t, centsBinCount))];
        smoothed[static_cast<size_t> (j)] = s;
    }

    int best = 0;
    // The strict > keeps the lowest bin on ties.
    for (int j = 1; j < centsBinCount; ++j)
        if (smoothed[static_cast<size_t> (j)] > smoothed[static_cast<size_t> (best)])
            best = j;

    const double a = smoothed[static_cast<size_t> (wrapIndex (best - 1, centsBinCount))];
    const double c = smoothed[static_cast<size_t> (wrapIndex (best + 1, centsBinCount))];
    const double den = (a - 2.0 * smoothed[static_cast<size_t> (best)]) + c;
    const double d = den < 0.0 ? ((a - c) * 0.5) / den : 0.0;

    // For best 97 and d 0.4, x = 97.4, which is at least 50 and becomes -2.6 cents.
    double x = std::fmod (best + d, centsPerSemitone);
    if (x < 0.0)
        x += centsPerSemitone;
    if (x >= halfSemitoneCents)
        x -= centsPerSemitone;
    return x;
}

Chroma KeyAnalyser::foldToChroma (const PitchClassProfile& profileToFold) const
{
    Chroma out {};
    // The tuning is recomputed on every fold.
    const double shift = estimateTuningCents() / centsPerSemitone;

    for (int i = 0; i < profileBinCount; ++i)
    {
        // With a +20 cent tuning (shift 0.2), bin 10 gives x = 0.8, so 0.2 of it goes to C and 0.8
        // to Db. floor sends bin 0 to n = -1, which wraps to B.
        const double x = i / profileBinsPerSemitone - shift;
        const double f = std::floor (x);
        const double q = x - f;
        const int n = static_cast<int> (f);
        const double v = profileToFold[static_cast<size_t> (i)];
        out[static_cast<size_t> (wrapIndex (n, numPitchClasses))] += (1.0 - q) * v;
        out[static_cast<size_t> (wrapIndex (n + 1, numPitchClasses))] += v * q;
    }

    double sum = 0.0;
    for (double v : out)
        sum += v;
    // An all-zero profile gives an all-zero chroma.
    if (sum > 0.0)
        for (double& v : out)
            v /= sum;
    return out;
}

Chroma KeyAnalyser::getChroma() const
{
    return foldToChroma (profile);
}

Chroma KeyAnalyser::getWeightedChroma (const std::vector<double>& frameWeights) const
{
    const size_t numFrames = frameTimes.size();
    // A count mismatch falls back to the whole profile. This includes the case after the storage
    // cap, which empties frameTimes.
    if (frameWeights.empty() || frameWeights.size() != numFrames)
        return foldToChroma (profile);

    PitchClassProfile weighted {};
    for (size_t f = 0; f < numFrames; ++f)
    {
        // Frame f's bins start at f * 120.
        const float* const stored = frameProfiles.data() + f * profileBinCount;
        for (int b = 0; b < profileBinCount; ++b)
            weighted[static_cast<size_t> (b)] += static_cast<double> (stored[b]) * frameWeights[f];
    }
    return foldToChroma (weighted);
}

} // namespace plix

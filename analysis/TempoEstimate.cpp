#include "analysis/TempoAnalyser.h"

#include "analysis/EngineMath.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace plix
{
namespace
{
constexpr double detrendHalfWidthSeconds = 0.25; // local mean over about half a second
constexpr int32_t peakinessFraction = 20;        // peakiness looks at the largest twentieth
constexpr double lagBeats = 4.0;                 // lags cover four beats at the slowest tempo
constexpr int32_t lagMargin = 2;
constexpr int32_t minLagRange = 4;
constexpr int coarseHarmonics = 4;
constexpr int fineHarmonics = 8;
constexpr double coarseStep = 0.05;
constexpr double fineStep = 0.005;
constexpr double fineHalfRange = 0.5;
constexpr double minCoarseScoreRatio = 0.1; // the coarse winner's score against the zero-lag value
constexpr double noScore = -1e300;
constexpr double priorOctaveWidth = -0.5;   // exp (g * g * -0.5): one octave standard deviation
constexpr double maxLoopDeviation = 0.04;   // relative to the target tempo
constexpr double maxLoopRounding = 0.02;    // BPM from the whole number
constexpr std::array<int, 9> loopBeatCounts { 4, 8, 16, 32, 64, 128, 256, 512, 1024 };
constexpr int autocorrelationBlock = 8; // lags summed side by side; each lag keeps its own ascending sum
} // namespace

double harmonicScore (const std::vector<double>& a, int32_t lagRange, double framesPerSecond, double bpm, int harmonics)
{
    const double period = (framesPerSecond * secondsPerMinute) / bpm;

    // A tempo of 0 or less has no beat period to look at.
    if (! (period > 0.0))
        return 0.0;

    double sum = 0.0;
    int added = 0;
    for (int h = 1; h <= harmonics; ++h)
    {
        const double lag = static_cast<double> (h) * period;
        if (lag >= static_cast<double> (lagRange))
            break;

        const auto j = static_cast<int32_t> (lag);
        const double f = lag - static_cast<double> (j);
        sum += (1.0 - f) * a[static_cast<size_t> (j)] + f * a[static_cast<size_t> (j) + 1];
        ++added;
    }

    return added > 0 ? sum / static_cast<double> (added) : 0.0;
}

// Several lags run in one pass over the curve so that their products are independent of each other;
// each lag still sums its own products in ascending index order.
void autocorrelate (const std::vector<double>& e, int32_t maxLag, std::vector<double>& a)
{
    const int32_t n = static_cast<int32_t> (e.size());
    const double* const x = e.data();
    a.assign (static_cast<size_t> (maxLag) + 1, 0.0);

    for (int32_t lag0 = 0; lag0 <= maxLag; lag0 += autocorrelationBlock)
    {
        const int32_t lanes = std::min (autocorrelationBlock, maxLag - lag0 + 1);
        double acc[autocorrelationBlock] = {};

        // Indices that every lag of the block still pairs with a value.
        const int32_t common = n - (lag0 + lanes - 1);
        if (lanes == autocorrelationBlock)
        {
            for (int32_t i = 0; i < common; ++i)
            {
                const double xi = x[i];
                const double* const y = x + i + lag0;
                for (int b = 0; b < autocorrelationBlock; ++b)
                    acc[b] += xi * y[b];
            }
        }
        else
        {
            for (int32_t i = 0; i < common; ++i)
                for (int b = 0; b < lanes; ++b)
                    acc[b] += x[i] * x[i + lag0 + b];
        }

        for (int b = 0; b < lanes; ++b)
        {
            const int32_t lag = lag0 + b;
            for (int32_t i = common; i < n - lag; ++i)
                acc[b] += x[i] * x[i + lag];
            a[static_cast<size_t> (lag)] = acc[b] / static_cast<double> (n - lag);
        }
    }
}

std::optional<double> snapToLoopLength (double rawBpm, double durationSeconds, double maxLoopSeconds)
{
    if (! (durationSeconds > 0.0 && durationSeconds <= maxLoopSeconds))
        return std::nullopt;

    for (const double ratio : loopRatios)
    {
        const double target = rawBpm * ratio;
        for (const int beats : loopBeatCounts)
        {
            const double loopBpm = (static_cast<double> (beats) * secondsPerMinute) / durationSeconds;
            if (std::abs (loopBpm - target) / target > maxLoopDeviation)
                continue;

            const double whole = std::round (loopBpm);
            if (std::abs (loopBpm - whole) > maxLoopRounding)
                continue;

            return whole;
        }
    }

    return std::nullopt;
}

TempoEstimate TempoAnalyser::estimate (double durationSeconds) const
{
    TempoEstimate result;

    const auto n = static_cast<int32_t> (onsetCurve.size());
    const double framesPerSecond = sampleRate / static_cast<double> (settings.hopSize);

    // Compared in double: an onset rate beyond the 32-bit range (from an absurd file header) must not be
    // converted to a count.
    if (n == 0 || static_cast<double> (n) < std::trunc (framesPerSecond))
        return result;

    // Detrend against the local mean, half-wave rectified.
    std::vector<double> prefix (static_cast<size_t> (n) + 1);
    prefix[0] = 0.0;
    for (int32_t i = 0; i < n; ++i)
        prefix[static_cast<size_t> (i) + 1] = prefix[static_cast<size_t> (i)] + static_cast<double> (onsetCurve[static_cast<size_t> (i)]);

    // At least one value. Compared before the conversion, so that an onset rate of 0 or less, or NaN, gives
    // no count out of range.
    const double halfWidthValues = detrendHalfWidthSeconds * framesPerSecond;
    const int32_t halfWidth = halfWidthValues >= 1.0 ? static_cast<int32_t> (halfWidthValues) : 1;
    std::vector<double> e (static_cast<size_t> (n));
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t lo = std::max (int32_t { 0 }, i - halfWidth);
        const int32_t hi = std::min (i + halfWidth, n - 1);
        const double mean = (prefix[static_cast<size_t> (hi) + 1] - prefix[static_cast<size_t> (lo)]) / static_cast<double> (hi - lo + 1);
        const double value = static_cast<double> (onsetCurve[static_cast<size_t> (i)]) - mean;
        e[static_cast<size_t> (i)] = value > 0.0 ? value : 0.0;
    }
    std::vector<double>().swap (prefix); // assigning {} would keep the capacity

    double total = 0.0;
    for (const double v : e)
        total += v;
    const double mu = total / static_cast<double> (n);
    if (mu <= 0.0)
        return result;

    {
        const int32_t count = std::max (int32_t { 1 }, n / peakinessFraction);
        std::vector<double> largest (e);
        std::nth_element (largest.begin(), largest.begin() + (count - 1), largest.end(), std::greater<double>());
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i)
            sum += largest[static_cast<size_t> (i)];
        result.peakiness = (sum / static_cast<double> (count)) / mu;
    }
    if (result.peakiness < settings.minPeakiness)
        return result;

    for (auto& v : e)
        v -= mu;

    // Four beats at the slowest tempo plus a margin, at most half the curve. The comparisons are made before
    // the conversion so that no slowest tempo, however small, and no onset rate of 0 or less, or NaN, gives a
    // count out of range; a range below the least is too short whatever half the curve holds.
    if (! (settings.minBpm > 0.0))
        return result;
    const double slowestLags = std::ceil (((framesPerSecond * secondsPerMinute) / settings.minBpm) * lagBeats);
    if (! (slowestLags + lagMargin >= minLagRange))
        return result;
    const int32_t halfCurve = n / 2;
    const int32_t lagRange = slowestLags + lagMargin < static_cast<double> (halfCurve)
                                 ? static_cast<int32_t> (slowestLags) + lagMargin
                                 : halfCurve;
    if (lagRange < minLagRange)
        return result;

    std::vector<double> a;
    autocorrelate (e, lagRange, a);
    std::vector<double>().swap (e);
    if (a[0] <= 0.0)
        return result;

    // Coarse search under a log-normal prior around the preferred tempo. The running candidate is
    // advanced by repeated addition; an infinite upper end, or a step too small to move the candidate,
    // would never end the search and counts as no candidate.
    double coarseTempo = 0.0;
    double coarseScore = 0.0;
    if (std::isfinite (settings.maxBpm))
    {
        double bestWeighted = noScore;
        for (double bpm = settings.minBpm; bpm <= settings.maxBpm;)
        {
            const double g = std::log2 (bpm / settings.preferredBpm);
            const double prior = std::exp (g * (g * priorOctaveWidth));
            const double score = harmonicScore (a, lagRange, framesPerSecond, bpm, coarseHarmonics);
            const double weighted = score * prior;
            if (weighted > bestWeighted)
            {
                bestWeighted = weighted;
                coarseTempo = bpm;
                coarseScore = score;
            }

            const double next = bpm + coarseStep;
            if (! (next > bpm))
                break;
            bpm = next;
        }
    }

    if (coarseScore < minCoarseScoreRatio * a[0])
        return result;

    // Fine search around the coarse winner, without the prior.
    double fineTempo = coarseTempo;
    {
        double bestScore = noScore;
        const double end = coarseTempo + fineHalfRange;
        for (double bpm = coarseTempo - fineHalfRange; bpm <= end;)
        {
            const double score = harmonicScore (a, lagRange, framesPerSecond, bpm, fineHarmonics);
            if (score > bestScore)
            {
                bestScore = score;
                fineTempo = bpm;
            }

            const double next = bpm + fineStep;
            if (! (next > bpm))
                break;
            bpm = next;
        }
    }

    result.valid = true;
    result.bpm = fineTempo;
    result.rawBpm = fineTempo;

    if (const auto loopBpm = snapToLoopLength (fineTempo, durationSeconds, settings.maxLoopSeconds))
    {
        result.bpm = *loopBpm;
        result.fromLoop = true;
    }

    return result;
}

} // namespace plix

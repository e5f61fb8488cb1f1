#pragma once

#include "analysis/AnalysisSettings.h"
#include "analysis/Fft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plix
{

// Outcome of one tempo estimate. Every field is false or 0 unless the step that sets it was reached.
struct TempoEstimate
{
    bool valid = false;
    double bpm = 0.0;      // rawBpm, or the whole-number loop tempo when fromLoop
    double rawBpm = 0.0;   // result of the fine search, before any snap
    bool fromLoop = false;
    double peakiness = 0.0; // mean of the largest twentieth of the detrended curve over its mean
};

// Ratios between a loop tempo and the detected tempo that the loop-length snap accepts, tried in this order.
inline constexpr std::array<double, 3> loopRatios { 1.0, 0.75, 1.3333333333333333 };

// Whole-number tempo at which a power-of-two number of beats (4..1024) fills durationSeconds exactly and
// which lies near rawBpm times one of the loopRatios; nothing when the input is not loop length
// (durationSeconds not in (0, maxLoopSeconds]) or no beat count fits.
std::optional<double> snapToLoopLength (double rawBpm, double durationSeconds, double maxLoopSeconds);

// a[l] = (e[0] * e[l] + ... + e[n - 1 - l] * e[n - 1]) / (n - l) for l = 0..maxLag, each sum in ascending
// index order; maxLag must be below e.size().
void autocorrelate (const std::vector<double>& e, int32_t maxLag, std::vector<double>& a);

// Mean of the autocorrelation a, linearly interpolated, at the first harmonics multiples of the beat period
// of bpm (framesPerSecond * 60 / bpm onset values) that lie below lagRange; 0 when none does or bpm is not
// positive. a must hold lagRange + 1 values.
double harmonicScore (const std::vector<double>& a, int32_t lagRange, double framesPerSecond, double bpm, int harmonics);

// Log-compressed, half-wave rectified spectral flux of the decimated signal, one value per hop,
// and the tempo estimate drawn from it.
class TempoAnalyser
{
public:
    // Scales |X| before log1p: compresses loud bins, keeps quiet ones audible.
    static constexpr float magnitudeGain = 100.0f;

    TempoAnalyser() = default;
    TempoAnalyser (const TempoAnalyser&) = delete;
    TempoAnalyser& operator= (const TempoAnalyser&) = delete;

    // Configures for the rate and settings (hop clamped to 1..frame size) and forgets everything fed so far.
    void prepare (double newSampleRate, const TempoSettings& newSettings);

    // Appends the samples and analyses every frame that became complete. Ignored before prepare.
    void pushSamples (const float* samples, int32_t count);

    // Tempo of the curve collected so far; durationSeconds is the input's length for the loop snap.
    TempoEstimate estimate (double durationSeconds) const;

    // Read by the engine; onset values come at sampleRate / settings.hopSize per second.
    TempoSettings settings;
    double sampleRate = 11025.0;

private:
    void analyseFrame (const float* frame);

    std::unique_ptr<Fft> fft;
    std::vector<float> window;
    std::vector<float> windowed;
    std::vector<float> magnitudes;
    std::vector<float> previousLog;
    std::vector<float> currentLog; // this frame's compressed magnitudes until they become previousLog
    std::vector<float> fifo;

public:
    // One value per analysed frame, oldest first. Tests may assign it directly.
    std::vector<float> onsetCurve;

private:
    bool hasPrevious = false;
};

} // namespace plix

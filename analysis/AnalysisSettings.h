#pragma once

#include <cstdint>

namespace plix
{

// Parameters of the key analyser.
struct KeySettings
{
    int32_t fftOrder = 14;          // frame size 2^fftOrder samples of the decimated signal
    int32_t hopSize = 4096;         // frame advance; clamped to 1..frame size
    double minFrequency = 45.0;     // Hz, lowest peak searched
    double maxFrequency = 3500.0;   // Hz, highest peak searched
    double peakThreshold = 2.0;     // multiple of the local mean magnitude a peak must reach
    double magnitudeExponent = 0.5; // peak weight = magnitude ^ this
    double silenceRms = 0.001;      // frames below this RMS are skipped
    double tonalnessExponent = 1.0; // 0 or less switches the tonalness factor off
    bool keepFrameProfiles = false; // store every voiced frame's profile
};

// Parameters of the tempo analyser.
struct TempoSettings
{
    int32_t fftOrder = 9;        // frame size 2^fftOrder samples of the decimated signal
    int32_t hopSize = 64;        // frame advance; clamped to 1..frame size
    double minBpm = 60.0;
    double maxBpm = 200.0;
    double preferredBpm = 110.0; // centre of the tempo prior
    double maxLoopSeconds = 64.0; // longest input that is snapped to its loop length
    double minPeakiness = 7.5;   // least onset peakiness for which a tempo is reported
};

// The compiled-in parameters of one analysis.
struct AnalysisSettings
{
    int32_t profileSet = 4; // 0 krumhansl, 1 temperley, 2 shaath, 3 edm, other: mix
    KeySettings key;
    TempoSettings tempo;
    bool tempoEnabled = true;
    double analysisRate = 11025.0; // Hz, rate both analysers see
    double downbeatWeight = 0.0;   // > 0 switches bar-synchronous key weighting on
};

} // namespace plix

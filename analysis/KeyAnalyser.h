#pragma once

#include "analysis/AnalysisSettings.h"
#include "analysis/Fft.h"
#include "analysis/Key.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace plix
{

constexpr int profileBinCount = 120; // pitch-class profile bins, 10 per semitone
constexpr int centsBinCount = 100;   // cents histogram bins, 1 per cent
constexpr double profileBinsPerSemitone = 10.0;
constexpr double centsPerSemitone = 100.0;

using PitchClassProfile = std::array<double, profileBinCount>;
using CentsHistogram = std::array<double, centsBinCount>;
using Chroma = std::array<double, numPitchClasses>; // C..B

// One picked peak of the current frame.
struct SpectralPeak
{
    double midiPitch = 0.0; // 69 = 440 Hz
    double weight = 0.0;    // refined magnitude ^ magnitudeExponent
};

// Accumulates a pitch-class profile and a cents histogram from the decimated
// signal, frame by frame, and reads the tuning and the chroma from them.
class KeyAnalyser
{
public:
    static constexpr int peakMeanHalfWidth = 24;
    static constexpr int maxStoredFrames = 8192;
    static constexpr int minFlushSamples = 1024;

    KeyAnalyser() = default;
    KeyAnalyser (const KeyAnalyser&) = delete;
    KeyAnalyser& operator= (const KeyAnalyser&) = delete;

    void prepare (double sampleRate, const KeySettings& settings);
    void pushSamples (const float* samples, int32_t numSamples);
    void flush();

    int32_t getNumStoredFrames() const noexcept { return static_cast<int32_t> (frameTimes.size()); }
    double getFrameTime (int32_t index) const { return frameTimes[static_cast<size_t> (index)]; }

    // Tuning and chroma reads, valid after flush.
    double estimateTuningCents() const;
    Chroma foldToChroma (const PitchClassProfile& profileToFold) const;
    Chroma getChroma() const;
    Chroma getWeightedChroma (const std::vector<double>& frameWeights) const;

    // State, readable by the engine and by tests; only the operations above change it.
    KeySettings settings;
    double sampleRate = 11025.0;
    std::unique_ptr<Fft> fft;
    std::vector<float> window;
    std::vector<float> windowed;
    std::vector<float> magnitudes;
    std::vector<float> fifo;
    std::vector<double> magnitudePrefix;
    std::vector<SpectralPeak> peaks;
    PitchClassProfile profile {};
    CentsHistogram centsHistogram {};
    int32_t voicedFrames = 0;
    int64_t frameCounter = 0;
    std::vector<float> frameProfiles;
    std::vector<double> frameTimes;
    bool frameCapReached = false;

private:
    void analyseFrame (const float* frame);
    void storeFrame (int64_t frameIndex, const PitchClassProfile& frameProfile);
};

} // namespace plix

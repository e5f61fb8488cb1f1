#pragma once

// The analysis engine's chief header: push mono samples of any rate, get key, tuning and tempo.

#include "analysis/AnalysisResult.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/Decimator.h"
#include "analysis/Key.h"
#include "analysis/KeyAnalyser.h"
#include "analysis/TempoAnalyser.h"

#include <cstdint>
#include <vector>

namespace plix
{

// Decimates the input to about the analysis rate and feeds the key and tempo analysers.
// Use: prepare, pushSamples any number of times, finish once; prepare again starts afresh.
class AnalysisEngine
{
public:
    AnalysisEngine() = default;
    AnalysisEngine (const AnalysisEngine&) = delete;
    AnalysisEngine& operator= (const AnalysisEngine&) = delete;

    void prepare (double inputSampleRate, const AnalysisSettings& settings);
    void pushSamples (const float* samples, int32_t count);
    AnalysisResult finish();

    const AnalysisSettings& getSettings() const noexcept { return settings; }
    double getInputSampleRate() const noexcept { return inputSampleRate; }
    int64_t getSamplesPushed() const noexcept { return samplesPushed; }
    const Decimator& getDecimator() const noexcept { return decimator; }
    const KeyAnalyser& getKeyAnalyser() const noexcept { return keyAnalyser; }
    const TempoAnalyser& getTempoAnalyser() const noexcept { return tempoAnalyser; }

private:
    void applyBarWeighting (AnalysisResult& result);

    AnalysisSettings settings;
    double inputSampleRate = 44100.0;
    int64_t samplesPushed = 0;
    Decimator decimator;
    KeyAnalyser keyAnalyser;
    TempoAnalyser tempoAnalyser;
    std::vector<float> scratch; // decimated samples of the current block; capacity kept
};

} // namespace plix

/*
 * Runs one analysis. prepare sets up the decimator and then both analysers at the decimator's
 * actual output rate. Each pushSamples call decimates its block into the reused scratch buffer.
 * The key analyser always receives that decimated block, and the tempo analyser receives it only
 * when tempo is enabled. finish flushes the key analyser, takes the tempo estimate first, and then
 * fills every key field only if at least one frame was voiced. Bar weighting needs that tempo
 * estimate, and it runs between copying the plain chroma and the tuning and key search, so when it
 * applies the search sees the weighted chroma.
 */
#include "analysis/AnalysisEngine.h"

#include "analysis/BarPhase.h"
#include "analysis/EngineMath.h"
#include "analysis/KeySearch.h"

#include <cmath>

namespace plix
{
namespace
{
constexpr double centsPerOctave = 1200.0;
constexpr double beatsPerBar = 4.0;
} // namespace

void AnalysisEngine::prepare (double newInputSampleRate, const AnalysisSettings& newSettings)
{
    settings = newSettings;
    inputSampleRate = newInputSampleRate;
    samplesPushed = 0;

    decimator.prepare (inputSampleRate, settings.analysisRate);

    // Bar weighting needs every frame's own profile, whether or not the caller asked to keep them.
    KeySettings keySettings = settings.key;
    keySettings.keepFrameProfiles = settings.key.keepFrameProfiles || settings.downbeatWeight > 0.0;
    // The analysers get outputRate = input rate / factor, not settings.analysisRate. For example,
    // 48000 Hz input with an 11025 Hz target gives factor round(4.35) = 4, so they run at 12000
    // Hz.
    keyAnalyser.prepare (decimator.outputRate, keySettings);
    tempoAnalyser.prepare (decimator.outputRate, settings.tempo);

    scratch.clear();
}

void AnalysisEngine::pushSamples (const float* samples, int32_t count)
{
    if (count <= 0)
        return;

    scratch.clear();
    decimator.process (samples, count, scratch);

    if (! scratch.empty())
    {
        const auto n = static_cast<int32_t> (scratch.size());
        keyAnalyser.pushSamples (scratch.data(), n);
        if (settings.tempoEnabled)
            tempoAnalyser.pushSamples (scratch.data(), n);
    }

    // The count is of input samples, not decimated ones, so durationSeconds below is measured at
    // the input rate.
    samplesPushed += count;
}

AnalysisResult AnalysisEngine::finish()
{
    keyAnalyser.flush();

    AnalysisResult result;
    result.referenceHz = referenceA4Hz;
    // A rate that is not positive, or is NaN, fails the test and gives a duration of 0.
    result.durationSeconds = inputSampleRate > 0.0 ? static_cast<double> (samplesPushed) / inputSampleRate : 0.0;
    result.voicedFrames = keyAnalyser.voicedFrames;

    if (settings.tempoEnabled)
    {
        const TempoEstimate estimate = tempoAnalyser.estimate (result.durationSeconds);
        result.tempoValid = estimate.valid;
        result.bpm = estimate.bpm;
        result.rawBpm = estimate.rawBpm;
        result.bpmFromLoop = estimate.fromLoop;
        result.onsetPeakiness = estimate.peakiness;
    }

    if (result.voicedFrames > 0)
    {
        const auto chroma = keyAnalyser.getChroma();
        for (size_t i = 0; i < chroma.size(); ++i)
            result.chroma[i] = chroma[i];

        applyBarWeighting (result);

        result.tuningCents = keyAnalyser.estimateTuningCents();
        // For tuningCents = -20 the result is 440 * 2^(-20/1200), about 434.9 Hz.
        result.referenceHz = std::pow (2.0, result.tuningCents / centsPerOctave) * referenceA4Hz;

        const KeySearchResult keys = findBestKeys (result.chroma, settings.profileSet);
        result.key = keys.best;
        result.keyScore = keys.bestScore;
        result.secondKey = keys.second;
        result.secondKeyScore = keys.secondScore;
        for (int i = 0; i < numKeys; ++i)
            result.keyScores[i] = keys.scores[i];

        result.valid = true;
    }

    // This tests the caller's own flag, not the one forced on in prepare, so profiles kept only
    // for bar weighting are not returned.
    if (settings.key.keepFrameProfiles && keyAnalyser.getNumStoredFrames() > 0)
    {
        result.frameProfiles = keyAnalyser.frameProfiles;
        result.binsPerFrame = profileBinCount;
    }

    return result;
}

void AnalysisEngine::applyBarWeighting (AnalysisResult& result)
{
    const auto numFrames = static_cast<int32_t> (keyAnalyser.getNumStoredFrames());
    // Without a positive weight, a valid positive tempo and stored frames, the chroma stays
    // unweighted and downbeatWeighted stays false.
    if (! (settings.downbeatWeight > 0.0 && result.tempoValid && result.bpm > 0.0 && numFrames > 0))
        return;

    // At 120 bpm this gives 240 / 120 = 2 seconds per bar.
    result.barSeconds = (secondsPerMinute * beatsPerBar) / result.bpm;
    if (result.bpmFromLoop)
        result.barPhaseSeconds = 0.0;
    else
        result.barPhaseSeconds = findBarPhase (tempoAnalyser.onsetCurve,
                                               tempoAnalyser.sampleRate / static_cast<double> (tempoAnalyser.settings.hopSize),
                                               result.barSeconds);

    // A frame at a bar start weighs 1 + downbeatWeight, one half a bar later weighs 1.
    std::vector<double> weights (static_cast<size_t> (numFrames));
    for (int32_t f = 0; f < numFrames; ++f)
    {
        // x is the frame's position within its bar, in bars. fmod keeps the sign of its dividend,
        // so a frame earlier than the bar phase gives a negative x, and the next step moves it
        // into [0, 1).
        double x = std::fmod ((keyAnalyser.getFrameTime (f) - result.barPhaseSeconds) / result.barSeconds, 1.0);
        if (x < 0.0)
            x += 1.0;
        // With downbeatWeight 2, the weight is 3 at x = 0, 2 at x = 0.25 and 1 at x = 0.5.
        weights[static_cast<size_t> (f)] = ((std::cos (x * twoPi) + 1.0) * 0.5) * settings.downbeatWeight + 1.0;
    }

    // This replaces the unweighted chroma that finish copied in before calling here.
    const auto chroma = keyAnalyser.getWeightedChroma (weights);
    for (size_t i = 0; i < chroma.size(); ++i)
        result.chroma[i] = chroma[i];
    result.downbeatWeighted = true;
}

} // namespace plix

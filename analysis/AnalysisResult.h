#pragma once

#include "analysis/EngineMath.h"
#include "analysis/Key.h"

#include <cstdint>
#include <vector>

namespace plix
{

// Everything one analysis returns.
struct AnalysisResult
{
    bool valid = false; // a voiced key frame existed and the key search ran
    Key key;
    double keyScore = 0.0;
    Key secondKey;
    double secondKeyScore = 0.0;
    double keyScores[numKeys] = {};
    double chroma[numPitchClasses] = {}; // tuning-corrected, C..B, sum 1
    double tuningCents = 0.0;          // [-50, 50)
    double referenceHz = referenceA4Hz; // frequency of A in the music's tuning
    bool tempoValid = false;
    double bpm = 0.0;
    double rawBpm = 0.0; // before loop-length snapping
    bool bpmFromLoop = false;
    double onsetPeakiness = 0.0;
    double durationSeconds = 0.0;
    int32_t voicedFrames = 0;
    bool downbeatWeighted = false;
    double barSeconds = 0.0;
    double barPhaseSeconds = 0.0;
    std::vector<float> frameProfiles; // 120 values per stored frame
    int32_t binsPerFrame = 0;
};

} // namespace plix

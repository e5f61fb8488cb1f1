#pragma once

#include "analysis/Key.h"

#include <cstdint>

namespace plix
{

// Weights of each pitch class by its interval above the tonic, for both modes.
struct KeyProfileSet
{
    const char* name;
    double majorWeights[numPitchClasses];
    double minorWeights[numPitchClasses];
};

constexpr int32_t numKeyProfileSets = 5;

// 0 "krumhansl", 1 "temperley", 2 "shaath", 3 "edm"; every other index "mix".
const KeyProfileSet& getKeyProfileSet (int32_t index);

} // namespace plix

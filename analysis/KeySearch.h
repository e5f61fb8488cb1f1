#pragma once

#include "analysis/Key.h"

#include <cstdint>

namespace plix
{

// Outcome of matching one chroma against the 24 key templates.
struct KeySearchResult
{
    Key best;
    double bestScore = 0.0;
    Key second; // never the same key as best
    double secondScore = 0.0;
    double scores[numKeys] = {}; // by key index
};

// Pearson correlation of two 12-value arrays; 0 when either has no variance.
double pearsonCorrelation (const double x[numPitchClasses], const double y[numPitchClasses]);

// Correlates the chroma (pitch class 0 = C) with every key of the chosen profile set.
KeySearchResult findBestKeys (const double chroma[numPitchClasses], int32_t profileSet);

} // namespace plix

/*
 * Scores a 12-value chroma against all 24 keys of a profile set. Each key's template is its mode's
 * weight row rotated to its tonic, and the score is the Pearson correlation. One pass keeps the
 * best and the runner-up.
 */
#include "analysis/KeySearch.h"

#include "analysis/EngineMath.h"
#include "analysis/KeyProfiles.h"

#include <cmath>

namespace plix
{

double pearsonCorrelation (const double x[numPitchClasses], const double y[numPitchClasses])
{
    double sumX = 0.0, sumY = 0.0;
    for (int i = 0; i < numPitchClasses; ++i)
        sumX += x[i];
    for (int i = 0; i < numPitchClasses; ++i)
        sumY += y[i];
    const double meanX = sumX / numPitchClasses;
    const double meanY = sumY / numPitchClasses;

    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < numPitchClasses; ++i)
    {
        const double dx = x[i] - meanX;
        const double dy = y[i] - meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }

    // A flat chroma, such as all zeros, scores 0 against every key.
    if (sxx <= 0.0 || syy <= 0.0)
        return 0.0;
    return sxy / std::sqrt (sxx * syy);
}

KeySearchResult findBestKeys (const double chroma[numPitchClasses], int32_t profileSet)
{
    const KeyProfileSet& set = getKeyProfileSet (profileSet);
    KeySearchResult result;
    int bestIndex = -1, secondIndex = -1;

    for (int i = 0; i < numKeys; ++i)
    {
        const Key key = keyFromIndex (i);
        const double* const row = key.minor != 0 ? set.minorWeights : set.majorWeights;

        double keyTemplate[numPitchClasses];
        for (int j = 0; j < numPitchClasses; ++j)
        {
            // Pitch class j takes the weight of its interval above the tonic. For D major (tonic
            // 2), j = 2 gets row[0] and j = 1 gets row[11].
            keyTemplate[j] = row[wrapIndex (j - key.tonic, numPitchClasses)];
        }

        const double score = pearsonCorrelation (chroma, keyTemplate);
        result.scores[i] = score;

        // A new best demotes the old best to second, and ties keep the earlier index. Both indices
        // are set after keys 0 and 1, so the results below never index with -1.
        if (bestIndex == -1 || score > result.scores[bestIndex])
        {
            secondIndex = bestIndex;
            bestIndex = i;
        }
        else if (secondIndex == -1 || score > result.scores[secondIndex])
        {
            secondIndex = i;
        }
    }

    result.best = keyFromIndex (bestIndex);
    result.bestScore = result.scores[bestIndex];
    result.second = keyFromIndex (secondIndex);
    result.secondScore = result.scores[secondIndex];
    return result;
}

} // namespace plix

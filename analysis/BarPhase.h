#pragma once

#include <vector>

namespace plix
{

// Time in seconds, from the first onset value, at which the bars start: the offset within one bar whose
// bar starts collect the largest sum of the onset peaks within ±0.04 s of them. 0 for an empty curve or
// a bar of at most one onset value; equal sums resolve to the earliest offset.
double findBarPhase (const std::vector<float>& onsets, double framesPerSecond, double barSeconds);

} // namespace plix

#pragma once

#include <juce_core/juce_core.h>

namespace plix
{

// Whether an AIFF or AIFC file, walked chunk by chunk as the framework's AIFF reader walks it,
// holds exactly one COMM chunk whose 18 bytes of channels, frames, sample size and rate all lie in
// the file, and exactly one SSND chunk. The framework's reader leaves its data start uninitialised
// when it meets no SSND chunk and reads the rate from uninitialised bytes when the file ends inside
// COMM, so a file that fails this check cannot be read the same way twice.
bool hasCompleteAiffHeader (const juce::File& file);

} // namespace plix

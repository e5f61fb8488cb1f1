#pragma once

#include <juce_core/juce_core.h>

namespace plix
{

// True when the path names a regular file, directly or through symbolic links. A FIFO, socket or
// device passes existsAsFile() too, but opening or reading one can block for ever.
bool isRegularFile (const juce::File& file);

} // namespace plix

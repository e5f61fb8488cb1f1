#pragma once

#include <juce_core/juce_core.h>

namespace plix
{

// True when the framework's string functions measure this path or name right (see
// isMeasuredRightByFramework). A path of any bytes can come from a drop, the file chooser or a
// command line; the framework's getFileName() and getFileExtension() on one it mis-measures read
// and write past the end of their copies.
bool isMeasuredRight (const juce::String& text);

// The file a path names, as juce::File makes it. A path the framework mis-measures is kept as it
// is, unparsed, and the analysis refuses it before anything else reads it.
juce::File fileFromPath (const juce::String& path);

// The file's name for the status texts: the framework's own where it measures the path right,
// else the bytes after the last separator with every malformed sequence replaced by U+FFFD.
juce::String shownFileName (const juce::File& file);

} // namespace plix

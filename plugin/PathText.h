#pragma once

#include <juce_core/juce_core.h>

namespace plix
{

// True when the framework's string functions measure this path or name right (see
// isMeasuredRightByFramework). A path of any bytes can come from a drop, the file chooser or a
// command line; the framework's getFileName() and getFileExtension() on one it mis-measures read
// and write past the end of their copies.
bool isMeasuredRight (const juce::String& text);

// True when the framework's path parsing can be handed this path: it measures it right and steps
// through it as it decodes it (see isSteppedAsDecodedByFramework).
bool isParsedRight (const juce::String& path);

// The file a path names, as juce::File makes it. A path the framework cannot parse is kept as it
// is, unparsed: the analysis refuses it if the framework mis-measures it, and reads it otherwise.
juce::File fileFromPath (const juce::String& path);

// The file's name for the status texts and the saved state: the framework's own where it parses
// the path right. Elsewhere its stepping can misplace the last separator, so the name is the bytes
// after the last separator: as they are where the framework measures them right, else with every
// malformed sequence replaced by U+FFFD.
juce::String shownFileName (const juce::File& file);

// The file's extension, dot included, as the drag check compares it: the framework's own where it
// parses the path right, else the bytes of the name (see shownFileName) from its last ".", empty
// when the name has none or the framework mis-measures the path.
juce::String fileExtension (const juce::File& file);

} // namespace plix

#include "plugin/PathText.h"

#include "plugin/Utf8.h"

#include <cstring>

namespace plix
{

bool isMeasuredRight (const juce::String& text)
{
    // The raw bytes, not a copy: making a copy is what mis-measures them.
    const char* const bytes = text.toRawUTF8();
    return isMeasuredRightByFramework (bytes, std::strlen (bytes));
}

bool isParsedRight (const juce::String& path)
{
    const char* const bytes = path.toRawUTF8();
    const auto numBytes = std::strlen (bytes);
    return isMeasuredRightByFramework (bytes, numBytes) && isSteppedAsDecodedByFramework (bytes, numBytes);
}

juce::File fileFromPath (const juce::String& path)
{
    return isParsedRight (path) ? juce::File (path) : juce::File::createFileWithoutCheckingPath (path);
}

juce::String shownFileName (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (isMeasuredRight (path))
        return file.getFileName();

    const char* const bytes = path.toRawUTF8();
    const char* const lastSeparator = std::strrchr (bytes, (int) juce::File::getSeparatorChar());
    const char* const name = lastSeparator != nullptr ? lastSeparator + 1 : bytes;
    const std::string text = withMalformedUtf8Replaced (name, std::strlen (name));
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

} // namespace plix

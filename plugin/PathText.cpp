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

namespace
{
// The bytes after the last separator of the path (all of it when it has none).
const char* nameBytes (const juce::String& path)
{
    const char* const bytes = path.toRawUTF8();
    const char* const lastSeparator = std::strrchr (bytes, (int) juce::File::getSeparatorChar());
    return lastSeparator != nullptr ? lastSeparator + 1 : bytes;
}

// A copy of the bytes as they are, which the framework's string makes only of bytes it measures right.
juce::String bytesAsTheyAre (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

juce::String shownFileName (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (isParsedRight (path))
        return file.getFileName();

    const char* const name = nameBytes (path);
    const auto numBytes = std::strlen (name);

    if (isMeasuredRight (path) && isMeasuredRightByFramework (name, numBytes))
        return bytesAsTheyAre (name);

    const std::string text = withMalformedUtf8Replaced (name, numBytes);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String fileExtension (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (isParsedRight (path))
        return file.getFileExtension();

    if (! isMeasuredRight (path))
        return {};

    const char* const dot = std::strrchr (nameBytes (path), '.');

    if (dot == nullptr || ! isMeasuredRightByFramework (dot, std::strlen (dot)))
        return {};

    return bytesAsTheyAre (dot);
}

} // namespace plix

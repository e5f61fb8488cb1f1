#include "plugin/AiffHeaderCheck.h"

#include <cstdint>

namespace plix
{

namespace
{
constexpr int64_t chunkHeaderBytes = 8;    // identifier, then the big-endian length
constexpr int64_t formHeaderBytes = 12;    // "FORM", its length, "AIFF" or "AIFC"
constexpr int64_t commonFieldsBytes = 18;  // channels, frames, sample size, 80-bit rate
constexpr uint32_t aifcVersion = 0xa2805140u;

constexpr uint32_t chunkId (const char (&name)[5])
{
    return ((uint32_t) (uint8_t) name[0] << 24) | ((uint32_t) (uint8_t) name[1] << 16)
           | ((uint32_t) (uint8_t) name[2] << 8) | (uint32_t) (uint8_t) name[3];
}
} // namespace

bool hasCompleteAiffHeader (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return false;

    const int64_t size = in.getTotalLength();

    if (size < formHeaderBytes || (uint32_t) in.readIntBigEndian() != chunkId ("FORM"))
        return false;

    // As the reader does: the form's length is signed, and the walk ends at the form's end, counted
    // from the position after the length.
    const int formLength = in.readIntBigEndian();
    const int64_t formEnd = in.getPosition() + formLength;
    const auto formType = (uint32_t) in.readIntBigEndian();

    if (formType != chunkId ("AIFF") && formType != chunkId ("AIFC"))
        return false;

    int commonChunks = 0, soundChunks = 0;
    bool commonComplete = false;

    for (int64_t pos = formHeaderBytes; pos < formEnd && pos + chunkHeaderBytes <= size;)
    {
        in.setPosition (pos);
        const auto type = (uint32_t) in.readIntBigEndian();
        const auto length = (uint32_t) in.readIntBigEndian();
        const int64_t body = pos + chunkHeaderBytes;

        if (type == chunkId ("FVER"))
        {
            // The reader stops at a version it does not know (a missing value reads as 0).
            const auto version = (uint32_t) in.readIntBigEndian();
            if (version != 0 && version != aifcVersion)
                break;
        }
        else if (type == chunkId ("COMM"))
        {
            ++commonChunks;
            commonComplete = length >= commonFieldsBytes && body + commonFieldsBytes <= size;
        }
        else if (type == chunkId ("SSND"))
        {
            ++soundChunks;
        }

        const int64_t end = body + length;
        pos = end + (end & 1); // chunks start at even offsets
    }

    return commonChunks == 1 && commonComplete && soundChunks == 1;
}

} // namespace plix

#include "plugin/Mp3Length.h"

#include <array>

namespace plix
{

namespace
{
constexpr int tagWordBytes = 4;                // "ID3" and the major version, read as one word
constexpr uint32_t tagMagic = 0x334449u;       // "ID3" in the low bytes of that little-endian word
constexpr int tagRestBytes = 6;                // minor version, flags, four bytes of size
constexpr uint8_t invalidVersion = 0xff;       // no ID3v2 version byte is 0xff
constexpr uint8_t syncSafeHighBit = 0x80;      // each size byte carries seven bits
constexpr int64_t headerSearchBytes = 32768;   // how far the reader looks for the first frame
constexpr int readBufferBytes = 8192;
constexpr int layer3 = 3;
constexpr int64_t layer3LowRateShare = 2;      // 1152 counted, 576 held

// As the reader's tag skip: an ID3v2 tag at the start is passed over by its syncsafe size.
int64_t streamStart (juce::InputStream& in)
{
    const auto firstWord = (uint32_t) in.readInt();

    if ((firstWord & 0xffffffu) != tagMagic)
        return 0;

    std::array<uint8_t, tagRestBytes> rest {};

    if (in.read (rest.data(), tagRestBytes) != tagRestBytes || rest[0] == invalidVersion
        || ((rest[2] | rest[3] | rest[4] | rest[5]) & syncSafeHighBit) != 0)
        return 0;

    const uint32_t size = ((uint32_t) rest[2] << 21) | ((uint32_t) rest[3] << 14) | ((uint32_t) rest[4] << 7)
                          | (uint32_t) rest[5];
    return tagWordBytes + tagRestBytes + (int64_t) size;
}

// The reader's test for a frame header when it has seen no frame yet.
bool isFrameHeader (uint32_t header)
{
    return (header & 0xffe00000u) == 0xffe00000u && ((header >> 17) & 3) != 0 && ((header >> 12) & 15) != 15
           && ((header >> 10) & 3) != 3 && (header & 3) != 2;
}

struct FrameKind
{
    int layer;
    bool lowSamplingFrequency; // MPEG-2 or MPEG-2.5
    int rate;
};

// The header's fields as the reader decodes them.
FrameKind kindOf (uint32_t header)
{
    static constexpr int rates[] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };
    const bool mpeg25 = (header & (1u << 20)) == 0;
    const bool lsf = mpeg25 || (header & (1u << 19)) == 0;
    const int rateIndex = (int) ((header >> 10) & 3) + (mpeg25 ? 6 : (lsf ? 3 : 0));
    return { 4 - (int) ((header >> 17) & 3), lsf, rates[rateIndex] };
}

// The first header the reader's search meets from start: every four consecutive bytes are tried,
// up to the search's reach or the end of the file.
bool findFirstHeader (juce::InputStream& in, int64_t start, uint32_t& found)
{
    if (! in.setPosition (start))
        return false;

    uint32_t header = 0;

    for (int64_t offset = -3;; ++offset)
    {
        if (in.isExhausted() || in.getPosition() > start + headerSearchBytes)
            return false;

        header = (header << 8) | (uint8_t) in.readByte();

        if (offset >= 0 && isFrameHeader (header))
        {
            found = header;
            return true;
        }
    }
}
} // namespace

int64_t mp3Length (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream source (file);
    juce::BufferedInputStream in (source, readBufferBytes);
    uint32_t header = 0;

    if (source.failedToOpen() || ! findFirstHeader (in, streamStart (in), header))
        return reader.lengthInSamples;

    // The rate the reader reports is that of the frame it decoded first: a header of another rate
    // is not the one it went by.
    const auto kind = kindOf (header);

    if (kind.layer == layer3 && kind.lowSamplingFrequency && (double) kind.rate == reader.sampleRate)
        return reader.lengthInSamples / layer3LowRateShare;

    return reader.lengthInSamples;
}

} // namespace plix

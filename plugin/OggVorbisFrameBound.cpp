#include "plugin/OggVorbisFrameBound.h"

#include <cstring>
#include <limits>

namespace plix
{

// The bound, from the Ogg and Vorbis I formats' own layout:
//
//   frames <= packets * largest block / 2
//
// A Vorbis audio packet decodes to the samples from the centre of the previous packet's window to
// the centre of its own, a quarter of each block size, so at most half the larger block size of
// the identification header (blocksize_1, at most 8192). The first audio packet, the three header
// packets and anything that is not an audio packet decode to nothing, and the end position on the
// last page can only take samples away. Chained or multiplexed streams: every packet is counted
// and the largest blocksize_1 of all Vorbis identification headers is taken.
//
// Packets are counted on the pages: a page is the capture pattern "OggS", version 0, flags,
// positions and checksum (27 bytes in all, the last one the number of lacing values), the lacing
// values, then the body of their sum. Every lacing value below 255 ends a packet; one more is
// counted for a packet still open at the file's end, and a last page cut short counts all its
// lacing values.
//
// Where the bytes are no such page (a tag before the first page, damage between pages), the
// library searches on for the next capture pattern. From there on the pages are not walked: every
// audio packet takes at least one lacing value and one byte of its own (a packet of no bytes lacks
// the packet type bit and is not audio), so the rest of the file holds at most half its bytes in
// packets, and any block size the library accepts may follow.

namespace
{
constexpr int64_t noBound = std::numeric_limits<int64_t>::max();

constexpr int64_t pageHeaderBytes = 27;
constexpr size_t captureBytes = 4;
constexpr int versionOffset = 4;
constexpr int flagsOffset = 5;
constexpr int lacingCountOffset = 26;
constexpr int firstPageFlag = 0x02;
constexpr int maxLacingValue = 255;

constexpr int identificationBytes = 30;
constexpr uint8_t identificationType = 1;
constexpr size_t codecNameBytes = 6;
constexpr int blockSizesOffset = 28; // low four bits: log2 blocksize_0; high four: log2 blocksize_1
constexpr int blockSizeBits = 4;
constexpr int smallestAcceptedBlockBits = 6; // the decoder accepts block sizes from 64 ...
constexpr int largestAcceptedBlockBits = 13; // ... to 8192
constexpr int64_t largestAcceptedBlock = (int64_t) 1 << largestAcceptedBlockBits;
constexpr int64_t fewestBytesPerAudioPacket = 2;

// Enough for a page header, its lacing values and an identification header: the walk then reads
// little more than those, not the pages' bodies.
constexpr int walkBufferBytes = (int) pageHeaderBytes + maxLacingValue + identificationBytes;

struct Count
{
    int64_t packets = 0;
    int64_t largestBlock = 0;
};

// The larger block size of an identification header starting at pos, or 0 if there is none.
int64_t identifiedBlockSize (juce::InputStream& in, int64_t pos, int64_t bodyBytes)
{
    uint8_t header[identificationBytes] = {};

    if (bodyBytes < identificationBytes || ! in.setPosition (pos) || in.read (header, identificationBytes) != identificationBytes
        || header[0] != identificationType || std::memcmp (header + 1, "vorbis", codecNameBytes) != 0)
        return 0;

    const int exponent = header[blockSizesOffset] >> blockSizeBits;
    return (int64_t) 1 << juce::jlimit (smallestAcceptedBlockBits, largestAcceptedBlockBits, exponent);
}

Count countPackets (juce::InputStream& in, int64_t size)
{
    Count count;
    bool packetOpen = false, irregular = false;
    int64_t pos = 0;

    while (pos + pageHeaderBytes <= size)
    {
        uint8_t header[pageHeaderBytes] = {};

        if (! in.setPosition (pos) || in.read (header, (int) pageHeaderBytes) != (int) pageHeaderBytes
            || std::memcmp (header, "OggS", captureBytes) != 0 || header[versionOffset] != 0)
        {
            irregular = true;
            break;
        }

        const int lacingCount = header[lacingCountOffset];
        uint8_t lacing[maxLacingValue] = {};
        const int lacingRead = in.read (lacing, lacingCount);
        int64_t bodyBytes = 0;

        for (int i = 0; i < lacingRead; ++i)
            bodyBytes += lacing[i];

        const int64_t body = pos + pageHeaderBytes + lacingCount;

        if (lacingRead != lacingCount || body + bodyBytes > size)
        {
            count.packets += lacingCount;
            packetOpen = false;
            break;
        }

        for (int i = 0; i < lacingCount; ++i)
            if (lacing[i] < maxLacingValue)
                ++count.packets;

        if (lacingCount > 0)
            packetOpen = lacing[lacingCount - 1] == maxLacingValue;

        if ((header[flagsOffset] & firstPageFlag) != 0)
            count.largestBlock = juce::jmax (count.largestBlock, identifiedBlockSize (in, body, bodyBytes));

        pos = body + bodyBytes;
    }

    if (packetOpen)
        ++count.packets;

    if (irregular)
    {
        count.packets += (size - pos) / fewestBytesPerAudioPacket;
        count.largestBlock = largestAcceptedBlock;
    }

    if (count.largestBlock == 0)
        count.largestBlock = largestAcceptedBlock;

    return count;
}
} // namespace

int64_t oggVorbisFrameBound (const juce::File& file)
{
    juce::FileInputStream source (file);

    if (source.failedToOpen())
        return noBound;

    juce::BufferedInputStream in (source, walkBufferBytes);
    const Count count = countPackets (in, in.getTotalLength());
    const int64_t perPacket = count.largestBlock / 2;
    return count.packets > noBound / perPacket ? noBound : count.packets * perPacket;
}

} // namespace plix

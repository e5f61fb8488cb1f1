#include "plugin/FlacFrameBound.h"

#include <cstring>
#include <limits>

namespace plix
{

// The bound, from the FLAC format's own layout:
//
//   frames <= (bytes from the first frame to the file's end / smallest frame) * largest block
//
// Every frame is byte-aligned and stands alone, so a stream of N frames takes at least N times the
// smallest frame, and each frame holds at most the largest block, which STREAMINFO states for the
// whole stream (16 to 65535; a value below 16 is not legal there, and then the largest a frame
// header can state, 65536, is taken instead).
//
// The smallest frame with C channels of B bits:
// - header, at least 6 bytes: 14-bit sync code, reserved bit and blocking strategy (2 bytes);
//   block size and rate codes (1); channel assignment, sample size code and reserved bit (1);
//   the coded frame or sample number, at least 1 byte; CRC-8 (1). Uncommon block sizes and rates
//   only add bytes.
// - C subframes, each at least min (8 + B, 19) bits. Every subframe starts with an 8-bit header
//   (zero bit, 6-bit type, wasted-bits flag). A CONSTANT subframe adds one sample of B bits;
//   wasted bits take k unary bits and k bits off that sample, a side channel one bit more, so
//   never below 8 + B. VERBATIM holds at least one sample, so no less. FIXED and LPC subframes
//   hold order * (B - k) warm-up bits plus a residual of at least 2 (coding method) + 4 (partition
//   order) + 4 (Rice parameter) bits; with order 0 there is at least one residual sample, itself at
//   least the 1-bit end of its unary code (or an escape of 5 more bits and 0-bit samples), so at
//   least 8 + 11 = 19 bits; with order 1 or more at least 8 + B + 10. Hence 8 + min (B, 11).
// - zero bits up to the next byte, then the CRC-16 footer (2 bytes).
// A mono 16-bit frame of digital silence, a CONSTANT subframe, is 6 + 3 + 2 = 11 bytes, the
// smallest the reference encoder writes; the bound holds for it exactly.
//
// The first frame starts where the metadata ends. The reader's library finds the stream marker
// "fLaC" after any ID3v2 tags, then steps block by block by each block's stated length until the
// one flagged last. The walk here does the same; where the library might step otherwise (a
// STREAMINFO of another length than 34, an APPLICATION block shorter than its identifier, the
// invalid type 127, or no marker where expected), it stops and counts every byte from there as
// frames, which only makes the bound larger. Metadata that runs past the file's end leaves no
// frame to decode: the bound is 0.

namespace
{
constexpr int64_t noBound = std::numeric_limits<int64_t>::max();
constexpr int walkBufferBytes = 4096;

constexpr int64_t id3HeaderBytes = 10; // "ID3", version, flags, 4-byte syncsafe size
constexpr int id3SizeOffset = 6;
constexpr int id3SizeBytes = 4;
constexpr int syncsafeBits = 7;
constexpr int syncsafeMask = 0x7f;

constexpr int64_t markerBytes = 4;
constexpr int64_t blockHeaderBytes = 4; // last flag and 7-bit type, 24-bit length
constexpr int lastBlockFlag = 0x80;
constexpr int blockTypeMask = 0x7f;
constexpr int streamInfoType = 0;
constexpr int applicationType = 2;
constexpr int invalidType = 127;
constexpr int64_t streamInfoBytes = 34;
constexpr int64_t applicationIdBytes = 4;
constexpr int maximumBlockOffset = 2; // after the 16-bit minimum block size

constexpr int64_t smallestLegalMaximumBlock = 16;
constexpr int64_t largestStatableBlock = 65536;

constexpr int64_t frameHeaderMinBytes = 6;
constexpr int64_t frameFooterBytes = 2;
constexpr int64_t subframeHeaderBits = 8;
constexpr int64_t smallestPredictedPartBits = 11; // one residual after the residual's headers
constexpr int64_t bitsPerByte = 8;

struct Layout
{
    int64_t firstFrame = 0;                      // where frames may start
    int64_t largestBlock = largestStatableBlock; // frames per frame at most
    bool metadataEnds = true;                    // false: the metadata runs past the file
};

uint32_t readUint24 (juce::InputStream& in)
{
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i)
        value = (value << 8) | (uint32_t) (uint8_t) in.readByte();
    return value;
}

bool readsMarker (juce::InputStream& in, int64_t pos, const char* marker, int64_t size)
{
    char bytes[markerBytes] = {};
    return in.setPosition (pos) && in.read (bytes, (int) size) == (int) size && std::memcmp (bytes, marker, (size_t) size) == 0;
}

// The ID3v2 tags before the marker, skipped as the library skips them: header and stated size
// (the four low 7-bit groups), no footer.
int64_t skipId3Tags (juce::InputStream& in, int64_t size)
{
    int64_t pos = 0;

    while (pos + id3HeaderBytes <= size && readsMarker (in, pos, "ID3", 3))
    {
        uint8_t header[id3HeaderBytes] = {};
        in.setPosition (pos);
        in.read (header, (int) id3HeaderBytes);

        int64_t tagBytes = 0;
        for (int i = 0; i < id3SizeBytes; ++i)
            tagBytes = (tagBytes << syncsafeBits) | (header[id3SizeOffset + i] & syncsafeMask);

        pos += id3HeaderBytes + tagBytes;
    }

    return pos;
}

Layout walkMetadata (juce::InputStream& in, int64_t size)
{
    Layout layout;
    const int64_t marker = skipId3Tags (in, size);

    if (marker + markerBytes > size || ! readsMarker (in, marker, "fLaC", markerBytes))
        return layout; // a layout the library would search through: every byte may be a frame

    int64_t largestStated = 0;

    for (int64_t pos = marker + markerBytes;;)
    {
        if (pos + blockHeaderBytes > size)
        {
            layout.metadataEnds = false;
            return layout;
        }

        in.setPosition (pos);
        const int flags = (uint8_t) in.readByte();
        const int type = flags & blockTypeMask;
        const auto length = (int64_t) readUint24 (in);

        if ((type == streamInfoType && length != streamInfoBytes) || (type == applicationType && length < applicationIdBytes)
            || type == invalidType)
        {
            layout.firstFrame = pos;
            break;
        }

        const int64_t body = pos + blockHeaderBytes;
        pos = body + length;

        if (pos > size)
        {
            layout.metadataEnds = false;
            return layout;
        }

        if (type == streamInfoType)
        {
            in.setPosition (body + maximumBlockOffset);
            const auto high = (int64_t) (uint8_t) in.readByte();
            largestStated = juce::jmax (largestStated, (high << 8) | (int64_t) (uint8_t) in.readByte());
        }

        if ((flags & lastBlockFlag) != 0)
        {
            layout.firstFrame = pos;
            break;
        }
    }

    if (largestStated >= smallestLegalMaximumBlock)
        layout.largestBlock = largestStated;

    return layout;
}

int64_t smallestFrameBytes (const juce::AudioFormatReader& reader)
{
    const auto channels = (int64_t) juce::jmax (1u, reader.numChannels);
    const auto sampleBits = (int64_t) juce::jlimit (1u, 32u, reader.bitsPerSample);
    const int64_t subframeBits = subframeHeaderBits + juce::jmin (sampleBits, smallestPredictedPartBits);
    return frameHeaderMinBytes + (channels * subframeBits + bitsPerByte - 1) / bitsPerByte + frameFooterBytes;
}
} // namespace

int64_t flacFrameBound (const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream source (file);

    if (source.failedToOpen())
        return noBound;

    juce::BufferedInputStream in (source, walkBufferBytes);
    const int64_t size = in.getTotalLength();
    const Layout layout = walkMetadata (in, size);

    if (! layout.metadataEnds)
        return 0;

    const int64_t frames = (size - layout.firstFrame) / smallestFrameBytes (reader);
    return frames > noBound / layout.largestBlock ? noBound : frames * layout.largestBlock;
}

} // namespace plix

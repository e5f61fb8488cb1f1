// FLAC and Ogg Vorbis files whose headers claim far more audio than their bytes can encode, made
// here from real encoder output, and real files of long digital silence, whose frames are the
// smallest the encoders write, read whole.

#include "FaultFormat.h"
#include "TestFolder.h"

#include "plugin/ReadableFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace plix
{
namespace
{

constexpr double sampleRate = 44100.0;
constexpr double sineHz = 440.0;
constexpr float sineAmplitude = 0.5f;
constexpr double twoPi = 6.283185307179586;
constexpr uint64_t claimedFrames = 0xffffffffu; // the most the readers' 32-bit lengths hold
constexpr int randomBytes = 1024;
constexpr uint32_t randomSeed = 16;
constexpr int tonicA = 9;
constexpr int blockFrames = 4096;
constexpr uint32_t tagBytes = 4000;
constexpr auto generousWait = std::chrono::minutes (5);

// STREAMINFO follows "fLaC" and its 4-byte block header; the 36-bit total ends its 18th byte.
constexpr int streamInfoStart = 8;
constexpr int totalSamplesStart = streamInfoStart + 13;
constexpr int streamInfoBytes = 34;

// An Ogg page: granule position at 6, checksum at 22, lacing count at 26, lacing values from 27.
constexpr int oggGranuleOffset = 6;
constexpr int oggChecksumOffset = 22;
constexpr int oggLacingCountOffset = 26;
constexpr int oggPageHeaderBytes = 27;
constexpr uint32_t oggChecksumPolynomial = 0x04c11db7u;

using Bytes = std::vector<uint8_t>;

juce::File fixtureFolder()
{
    static const juce::File folder = createUniqueTestFolder ("plix_compressed");
    return folder;
}

// A 16-bit WAV of the given channels and length: a steady A 440 Hz, or digital silence.
juce::File writeWav (const juce::String& name, int channels, int bits, double seconds, bool sine)
{
    const auto file = fixtureFolder().getChildFile (name + ".wav");
    juce::AudioBuffer<float> buffer (channels, (int) std::lround (seconds * sampleRate));
    buffer.clear();

    if (sine)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, sineAmplitude * (float) std::sin (twoPi * sineHz * i / sampleRate));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));

    if (writer == nullptr)
        return {};

    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

// Runs an encoder command on the WAV (%in) into name (%out); the encoded file, or none.
juce::File encode (const juce::File& wav, const juce::String& name, const char* command)
{
    const auto target = fixtureFolder().getChildFile (name);
    const auto line = juce::String (command)
                          .replace ("%in", wav.getFullPathName().quoted())
                          .replace ("%out", target.getFullPathName().quoted());
    return wav.existsAsFile() && std::system (line.toRawUTF8()) == 0 && target.existsAsFile() ? target : juce::File();
}

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

juce::File write (const juce::String& name, const Bytes& bytes)
{
    const auto file = fixtureFolder().getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << name;
    return file;
}

// STREAMINFO's total set to the claim; its checksum is over the audio, and no frame is touched.
Bytes withClaimedTotal (Bytes flac)
{
    flac[totalSamplesStart] = (uint8_t) ((flac[totalSamplesStart] & 0xf0) | ((claimedFrames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        flac[(size_t) totalSamplesStart + 1 + (size_t) i] = (uint8_t) (claimedFrames >> (24 - 8 * i));
    return flac;
}

// "fLaC" and one STREAMINFO block, the last, of the given fields (a 44.1 kHz stream).
Bytes streamInfoOnly (int channels, int bits, int largestBlock, uint64_t total)
{
    Bytes out { 'f', 'L', 'a', 'C', 0x80, 0, 0, (uint8_t) streamInfoBytes };
    const auto block = (uint8_t) (largestBlock >> 8), blockLow = (uint8_t) largestBlock;
    out.insert (out.end(), { block, blockLow, block, blockLow, 0, 0, 0, 0, 0, 0 });
    const uint64_t packed = ((uint64_t) sampleRate << 44) | ((uint64_t) (channels - 1) << 41)
                            | ((uint64_t) (bits - 1) << 36) | total;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (packed >> shift));
    out.resize (out.size() + 16, 0); // the audio checksum, unknown
    return out;
}

Bytes randomBytesOf (size_t count)
{
    std::mt19937 generator (randomSeed);
    Bytes bytes (count);
    for (auto& b : bytes)
        b = (uint8_t) (generator() >> 24);
    return bytes;
}

Bytes concatenated (Bytes first, const Bytes& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

// An ID3v2.4 tag of the given body size (syncsafe), as taggers put before FLAC streams.
Bytes id3Tag (uint32_t bodyBytes)
{
    Bytes tag { 'I', 'D', '3', 4, 0, 0 };
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back ((uint8_t) ((bodyBytes >> shift) & 0x7f));
    tag.resize (tag.size() + bodyBytes, 0);
    return tag;
}

uint32_t oggChecksum (const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (uint32_t) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ oggChecksumPolynomial : crc << 1;
    }
    return crc;
}

// The last page's granule position set to the claim, its checksum made right again.
Bytes withClaimedLastGranule (Bytes ogg)
{
    size_t last = 0;
    for (size_t pos = 0; pos + oggPageHeaderBytes <= ogg.size();)
    {
        last = pos;
        const size_t lacing = ogg[pos + oggLacingCountOffset];
        size_t body = 0;
        for (size_t i = 0; i < lacing; ++i)
            body += ogg[pos + oggPageHeaderBytes + i];
        pos += oggPageHeaderBytes + lacing + body;
    }

    for (int i = 0; i < 8; ++i)
        ogg[last + oggGranuleOffset + (size_t) i] = (uint8_t) (claimedFrames >> (8 * i));
    for (int i = 0; i < 4; ++i)
        ogg[last + oggChecksumOffset + (size_t) i] = 0;

    const uint32_t crc = oggChecksum (ogg.data() + last, ogg.size() - last);
    for (int i = 0; i < 4; ++i)
        ogg[last + oggChecksumOffset + (size_t) i] = (uint8_t) (crc >> (8 * i));
    return ogg;
}

struct Outcome
{
    int state;
    juce::String status;
    float progress;
    AnalysisSummary summary;
};

Outcome analyse (const juce::File& file)
{
    PlixAudioProcessor processor;
    processor.startAnalysis (file);

    if (! waitForOutcome (processor, generousWait))
        ADD_FAILURE() << "still analysing " << file.getFileName(); // the processor stops the run on its way out

    return { processor.state.load(), processor.getStatusMessage(), processor.progress.load(), processor.getSummary() };
}

int64_t readerLength (juce::AudioFormatManager& formats, const juce::File& file, int64_t& readable)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return -1;
    readable = readableFrames (formats, file, *reader);
    return reader->lengthInSamples;
}

class CompressedLength : public testing::Test
{
protected:
    static void TearDownTestSuite() { fixtureFolder().deleteRecursively(); }
};

TEST_F (CompressedLength, ClaimsBeyondTheBytesEndWithWhatTheyHold)
{
    const auto sine = writeWav ("sine", 1, 16, 0.5, true);
    const auto longSine = writeWav ("long_sine", 1, 16, 10.0, true);
    const auto flac = encode (sine, "sine.flac", "flac -s -f -o %out %in");
    const auto ogg = encode (longSine, "sine.ogg", "oggenc -Q -o %out %in");
    ASSERT_TRUE (flac.existsAsFile());
    ASSERT_TRUE (ogg.existsAsFile());

    const Bytes flacBytes = bytesOf (flac);
    write ("claims_day.flac", withClaimedTotal (flacBytes));
    // The reader's library skips an ID3v2 tag before the marker; the bound's walk must too.
    write ("tagged_claims_day.flac", concatenated (id3Tag (tagBytes), withClaimedTotal (flacBytes)));
    // Random bytes right after "fLaC" almost never open: the reader needs a STREAMINFO block header
    // of 34 bytes. With one, the random bytes are its fields (rate, channels, blocks, total) and frames.
    write ("random_after_marker.flac", concatenated ({ 'f', 'L', 'a', 'C', 0x80, 0, 0, (uint8_t) streamInfoBytes },
                                                      randomBytesOf (randomBytes)));
    write ("random_frames.flac", concatenated (streamInfoOnly (2, 16, blockFrames, claimedFrames), randomBytesOf (randomBytes)));
    write ("no_frames.flac", streamInfoOnly (2, 16, blockFrames, claimedFrames));
    Bytes pastEnd = streamInfoOnly (2, 16, blockFrames, claimedFrames);
    pastEnd[4] = 0; // not the last block: a padding block stating 16 MB follows
    pastEnd.insert (pastEnd.end(), { 0x81, 0xff, 0xff, 0xff });
    write ("metadata_past_end.flac", concatenated (pastEnd, Bytes (randomBytes, 0)));
    write ("claims_day.ogg", withClaimedLastGranule (bytesOf (ogg)));

    struct Case
    {
        const char* name;
        int state;
        const char* prefix; // the status is prefix + name; none: empty status
        float progress;
        bool steadyA; // ready with the sine's key and reference
    };
    const char* const cannotRead = "Cannot read file: ";
    const char* const noTonalContent = "No tonal content found in ";
    const std::vector<Case> cases {
        // Read to where the bytes could reach at most: the sine, then zero-fill, without a note.
        { "claims_day.flac", ready, nullptr, 1.0f, true },
        { "tagged_claims_day.flac", ready, nullptr, 1.0f, true },
        { "claims_day.ogg", ready, nullptr, 1.0f, true },
        // Bytes that decode to nothing: as far as a kilobyte of the smallest frames could reach.
        { "random_after_marker.flac", failed, noTonalContent, 1.0f, false },
        { "random_frames.flac", failed, noTonalContent, 1.0f, false },
        // No byte left for a frame.
        { "no_frames.flac", failed, cannotRead, 0.0f, false },
        { "metadata_past_end.flac", failed, cannotRead, 0.0f, false },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fixtureFolder().getChildFile (c.name);

        // The forgery reaches the reader: it claims far more than the bound lets through.
        int64_t readable = 0;
        const int64_t claimed = readerLength (formats, file, readable);
        EXPECT_GT (claimed, (int64_t) sampleRate * 3600);
        EXPECT_LT (readable, claimed / 100);

        const auto outcome = analyse (file);
        EXPECT_EQ (outcome.state, c.state) << outcome.status;
        EXPECT_EQ (outcome.status, c.prefix == nullptr ? juce::String() : c.prefix + file.getFileName());
        EXPECT_EQ (outcome.progress, c.progress);
        EXPECT_EQ (outcome.summary.valid, c.state == ready);

        if (c.steadyA)
        {
            EXPECT_EQ (outcome.summary.key.tonic, tonicA);
            EXPECT_EQ (juce::String (outcome.summary.referenceHz, 1), juce::String ("440.0"));
        }
    }
}

// Digital silence is encoded in the smallest frames and packets the encoders make: a constant
// subframe per channel in FLAC (11 bytes a frame in mono 16-bit while the frame numbers fit one
// byte, the least the format allows), one-byte packets of long blocks in Vorbis. However long,
// such a file is read whole. The short FLAC files stay within the frames of one-byte numbers, where
// the bound is tightest.
TEST_F (CompressedLength, LongSilenceIsReadWhole)
{
    constexpr double longSeconds = 600.0;
    constexpr double tightestSeconds = 10.0; // 108 frames of 4096: every frame number is one byte

    struct Case
    {
        const char* name;
        int channels;
        int bits;
        double seconds;
        const char* command;
    };
    const std::vector<Case> cases {
        { "silence_mono.flac", 1, 16, longSeconds, "flac -s -f -o %out %in" },
        { "silence_mono_short.flac", 1, 16, tightestSeconds, "flac -s -f -o %out %in" },
        { "silence_mono_8bit.flac", 1, 8, tightestSeconds, "flac -s -f -o %out %in" },
        { "silence_stereo.flac", 2, 16, longSeconds, "flac -s -f -o %out %in" },
        { "silence_stereo_24bit.flac", 2, 24, tightestSeconds, "flac -s -f -o %out %in" },
        { "silence_small_blocks.flac", 1, 16, tightestSeconds, "flac -s -f --lax -b 16 -o %out %in" },
        { "silence_mono.ogg", 1, 16, longSeconds, "oggenc -Q -o %out %in" },
        { "silence_stereo.ogg", 2, 16, tightestSeconds, "oggenc -Q -o %out %in" },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wav = writeWav (juce::String (c.name) + "_source", c.channels, c.bits, c.seconds, false);
        const auto file = encode (wav, c.name, c.command);
        ASSERT_TRUE (file.existsAsFile());
        wav.deleteFile();

        int64_t readable = 0;
        const int64_t length = readerLength (formats, file, readable);
        EXPECT_EQ (length, (int64_t) std::lround (c.seconds * sampleRate));
        EXPECT_EQ (readable, length);

        const auto outcome = analyse (file);
        EXPECT_EQ (outcome.state, failed);
        EXPECT_EQ (outcome.status, "No tonal content found in " + file.getFileName());
        EXPECT_EQ (outcome.progress, 1.0f);
    }
}

} // namespace
} // namespace plix

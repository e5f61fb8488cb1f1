// Files that lie about themselves, written here byte by byte: headers that claim far more audio
// than the file holds, sample sizes the readers do not convert, AIFF headers with parts missing,
// and a FIFO named like audio; and honest files the framework miscounts or misnames: MP3s of the
// low rates, whose frames hold half what the reader counts, and files in folders whose names are
// not UTF-8.

#include "FaultFormat.h"
#include "TestFolder.h"
#include "plugin/PathText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace plix
{
namespace
{

using Bytes = std::vector<uint8_t>;

struct Pcm
{
    int channels;
    int rate;
    int bits;
};

constexpr Pcm eightBitMono8k { 1, 8000, 8 };
constexpr Pcm eightBitMono22k { 1, 22050, 8 };
constexpr Pcm sixteenBitStereo44k { 2, 44100, 16 };
constexpr Pcm sevenBitStereo44k { 2, 44100, 7 };
constexpr Pcm sixteenBitMono44k { 1, 44100, 16 };
constexpr Pcm twentyBitMono44k { 1, 44100, 20 };
constexpr Pcm sixteenBitMono8k { 1, 8000, 16 };
constexpr Pcm sixteenBitMono16k { 1, 16000, 16 };
constexpr Pcm sixteenBitMono22k { 1, 22050, 16 };
constexpr Pcm sixteenBitStereo24k { 2, 24000, 16 };

constexpr int kilobyte = 1024;
constexpr int riffHeaderBytes = 44;
constexpr int rf64HeaderBytes = 80;
constexpr uint64_t fourGigabytes = 0xffffffffu;
constexpr uint64_t rf64Claim = uint64_t { 1 } << 62;
constexpr int aiffCommonBytes = 18;
constexpr int aiffExponentBias = 16383;
constexpr uint8_t unsignedSilence = 0x80;
constexpr double unsignedCentre = 128.0;
constexpr double sineHz = 440.0;
constexpr double sineAmplitude = 100.0;
constexpr double sineSeconds = 40.0;
constexpr int truncationDivisor = 10; // the cut file keeps a tenth
constexpr int junkBeforeData = 20001;  // odd, so the chunk ends with a pad byte
constexpr double twoPi = 6.283185307179586;
constexpr double mp3SourceSeconds = 12.0;
constexpr double mp3SineAmplitude = 8000.0;
constexpr double mp3TotalTolerance = 0.3; // the encoder's delay and padding, 0.2 s at 8 kHz
constexpr int pageSize = 4096;             // the smallest page size of the platforms tested
constexpr int aiffHiddenCommBytes = 8;     // channels, frames and sample size; no rate

// The framework's readers step through the data by channels * bits / 8 bytes per frame.
int frameBytes (const Pcm& f) { return f.channels * f.bits / 8; }

void writeFmtChunk (juce::MemoryOutputStream& out, const Pcm& f)
{
    const int blockAlign = f.channels * ((f.bits + 7) / 8);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort ((short) f.channels);
    out.writeInt (f.rate);
    out.writeInt (f.rate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) f.bits);
}

// A RIFF WAV whose data chunk claims claimedBytes and holds data, after a JUNK chunk of junkBytes
// if there are any.
juce::MemoryBlock riffWav (const Pcm& f, uint64_t claimedBytes, const Bytes& data, int junkBytes = 0)
{
    const int junkChunkBytes = junkBytes > 0 ? 8 + junkBytes + (junkBytes & 1) : 0;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (uint32_t) std::min<uint64_t> (fourGigabytes, riffHeaderBytes - 8 + junkChunkBytes + claimedBytes));
    out.write ("WAVE", 4);
    writeFmtChunk (out, f);

    if (junkBytes > 0)
    {
        out.write ("JUNK", 4);
        out.writeInt (junkBytes);
        out.writeRepeatedByte (0, (size_t) (junkChunkBytes - 8));
    }

    out.write ("data", 4);
    out.writeInt ((int) (uint32_t) claimedBytes);
    out.write (data.data(), data.size());
    return out.getMemoryBlock();
}

// An RF64 WAV whose ds64 chunk claims claimedBytes of data and holds data.
juce::MemoryBlock rf64Wav (const Pcm& f, uint64_t claimedBytes, const Bytes& data)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) (rf64HeaderBytes - 8 + claimedBytes));
    out.writeInt64 ((juce::int64) claimedBytes);
    out.writeInt64 ((juce::int64) (claimedBytes / (uint64_t) frameBytes (f)));
    out.writeInt (0);
    writeFmtChunk (out, f);
    out.write ("data", 4);
    out.writeInt (-1);
    out.write (data.data(), data.size());
    return out.getMemoryBlock();
}

// An AIFF file with a COMM chunk of commLength bytes (its 18 fields, padded with zeros) claiming
// claimedFrames, followed by an SSND chunk of the same claim holding data, unless withSound is false.
juce::MemoryBlock aiff (const Pcm& f, uint32_t claimedFrames, const Bytes& data, bool withSound = true,
                        int commLength = aiffCommonBytes)
{
    const uint32_t claimedBytes = claimedFrames * (uint32_t) frameBytes (f);
    const int commPadded = commLength + (commLength & 1);
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 8 + commPadded + (withSound ? 16 + claimedBytes : 0)));
    out.write ("AIFF", 4);
    out.write ("COMM", 4);
    out.writeIntBigEndian (commLength);
    out.writeShortBigEndian ((short) f.channels);
    out.writeIntBigEndian ((int) claimedFrames);
    out.writeShortBigEndian ((short) f.bits);
    int exponent = 0; // the rate as an 80-bit extended float: 2^exponent times 1.fraction
    while ((f.rate >> (exponent + 1)) != 0)
        ++exponent;
    out.writeShortBigEndian ((short) (aiffExponentBias + exponent));
    out.writeIntBigEndian ((int) ((uint32_t) f.rate << (31 - exponent)));
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0, (size_t) juce::jmax (0, commPadded - aiffCommonBytes));

    if (withSound)
    {
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (8 + claimedBytes));
        out.writeIntBigEndian (0); // offset
        out.writeIntBigEndian (0); // block size
        out.write (data.data(), data.size());
    }

    return out.getMemoryBlock();
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t count)
{
    return juce::MemoryBlock (bytes.getData(), juce::jmin (count, bytes.getSize()));
}

Bytes filledBytes (size_t count, uint8_t value) { return Bytes (count, value); }

// A steady A 440 Hz in 8-bit samples around centre (128 for WAV's unsigned bytes, 0 for AIFF's signed).
Bytes eightBitSine (const Pcm& f, double seconds, double centre)
{
    Bytes samples ((size_t) (seconds * f.rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (uint8_t) (int) std::lround (centre + sineAmplitude * std::sin (twoPi * sineHz * (double) i / f.rate));
    return samples;
}

// A steady A 440 Hz in 16-bit little-endian samples, the same in every channel.
Bytes sixteenBitSine (const Pcm& f, double seconds)
{
    Bytes samples;

    for (size_t i = 0, n = (size_t) (seconds * f.rate); i < n; ++i)
    {
        const auto value = (uint16_t) (int16_t) std::lround (mp3SineAmplitude * std::sin (twoPi * sineHz * (double) i / f.rate));

        for (int c = 0; c < f.channels; ++c)
        {
            samples.push_back ((uint8_t) (value & 0xff));
            samples.push_back ((uint8_t) (value >> 8));
        }
    }

    return samples;
}

// A WAV file of the size given whose data chunk header ends it: a JUNK chunk fills the space.
juce::MemoryBlock wavEndingAtDataHeader (const Pcm& f, int fileBytes)
{
    constexpr int junkHeaderBytes = 8;
    return riffWav (f, (uint64_t) f.rate * (uint64_t) frameBytes (f), {}, fileBytes - riffHeaderBytes - junkHeaderBytes);
}

// A valid AIFF followed by a second COMM chunk of another channel count and a huge frame count,
// cut before its rate when cutShort, and a form length 4 bytes short of it: the framework's reader
// ends its walk at the position after the length plus the length, and so reaches that chunk.
juce::MemoryBlock aiffWithHiddenComm (bool cutShort)
{
    const auto second = (uint32_t) sixteenBitStereo44k.rate;
    const auto valid = aiff (sixteenBitStereo44k, second, filledBytes (second * (size_t) frameBytes (sixteenBitStereo44k), 0));
    juce::MemoryOutputStream out;
    out.write (valid.getData(), valid.getSize());
    out.write ("COMM", 4);
    out.writeIntBigEndian (aiffCommonBytes);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (0x7fffffff);
    out.writeShortBigEndian ((short) sixteenBitStereo44k.bits);
    if (! cutShort)
        out.writeRepeatedByte (0x40, (size_t) (aiffCommonBytes - aiffHiddenCommBytes));

    auto bytes = out.getMemoryBlock();
    const auto formLength = (uint32_t) valid.getSize() - 4;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (char) (uint8_t) (formLength >> (24 - 8 * i));
    return bytes;
}

// Holds a FIFO's writer end open: were the analysis to open the FIFO after all, its open would
// not block, and closing the writer ends any read that waits, so no regression can hang the test.
class FifoWriter
{
public:
    explicit FifoWriter (const juce::File& fifo)
        : fd (::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK))
    {
    }

    ~FifoWriter() { close(); }

    bool isOpen() const { return fd >= 0; }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd;
};

class HostileFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = createUniqueTestFolder ("plix_hostile");
        ASSERT_TRUE (folder.isDirectory());
    }

    // Not the framework's deleteRecursively(): some folder names here are not UTF-8.
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), error);
        EXPECT_FALSE (error) << error.message();
    }

    // The path's bytes as a drop hands them over, relative to the test folder.
    juce::File fileAt (const std::string& relative) const
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + relative;
        return fileFromPath (juce::String::fromUTF8 (path.data(), (int) path.size()));
    }

    juce::File write (const std::string& name, const juce::MemoryBlock& bytes)
    {
        const auto path = (folder.getFullPathName().toStdString() + "/" + name);
        std::filesystem::create_directories (std::filesystem::path (path).parent_path());
        std::FILE* out = std::fopen (path.c_str(), "wb");
        EXPECT_NE (out, nullptr) << name;
        if (out != nullptr)
        {
            EXPECT_EQ (std::fwrite (bytes.getData(), 1, bytes.getSize(), out), bytes.getSize()) << name;
            std::fclose (out);
        }
        return fileAt (name);
    }

    // Encodes the WAV file source with lame into target; the test fails if lame is missing.
    void encodeMp3 (const char* source, const char* options, const char* target)
    {
        const auto command = "lame --quiet " + juce::String (options) + " "
                             + folder.getChildFile (source).getFullPathName().quoted() + " "
                             + folder.getChildFile (target).getFullPathName().quoted();
        ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    }

    void writeFirstHalf (const char* source, const char* target)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (source).loadFileAsData (bytes));
        write (target, firstBytes (bytes, bytes.getSize() / 2));
    }

    juce::File folder;
};

TEST_F (HostileFiles, EndWithWhatTheFileReallyHolds)
{
    const Bytes sine = eightBitSine (eightBitMono22k, sineSeconds, unsignedCentre);
    const Bytes sineTenth (sine.begin(), sine.begin() + (long) (sine.size() / truncationDivisor));
    const Bytes signedSine = eightBitSine (eightBitMono22k, sineSeconds / truncationDivisor, 0.0);
    const auto sineFrames = (uint32_t) sine.size();
    const auto second = (uint32_t) sixteenBitMono44k.rate;
    const Bytes secondOfZeros = filledBytes (second * (size_t) frameBytes (sixteenBitMono44k), 0);

    write ("sine_tenth.wav", riffWav (eightBitMono22k, sineTenth.size(), sineTenth));
    write ("sine_cut.wav", riffWav (eightBitMono22k, sineFrames, sineTenth));
    write ("sine_cut_after_junk.wav", riffWav (eightBitMono22k, sineFrames, sineTenth, junkBeforeData));
    write ("silence_cut.wav", riffWav (eightBitMono8k, 60 * eightBitMono8k.rate,
                                       filledBytes (kilobyte - riffHeaderBytes, unsignedSilence)));
    write ("claims_4gb_8bit.wav", riffWav (eightBitMono8k, fourGigabytes,
                                           filledBytes (kilobyte - riffHeaderBytes, unsignedSilence)));
    write ("claims_4gb_16bit.wav", riffWav (sixteenBitStereo44k, fourGigabytes, filledBytes (kilobyte - riffHeaderBytes, 0)));
    write ("claims_2e62.wav", rf64Wav (sixteenBitStereo44k, rf64Claim, filledBytes (kilobyte - rf64HeaderBytes, 0)));
    write ("header_only.wav", riffWav (sixteenBitStereo44k, fourGigabytes, {}));
    write ("seven_bit.wav", riffWav (sevenBitStereo44k, second * (uint64_t) frameBytes (sevenBitStereo44k),
                                     filledBytes (second * (size_t) frameBytes (sevenBitStereo44k), 0)));
    write ("twenty_bit.wav", riffWav (twentyBitMono44k, second * (uint64_t) frameBytes (twentyBitMono44k),
                                      filledBytes (second * (size_t) frameBytes (twentyBitMono44k), 0)));
    write ("sine_tenth.aiff", aiff (eightBitMono22k, (uint32_t) signedSine.size(), signedSine));
    write ("sine_cut.aiff", aiff (eightBitMono22k, sineFrames, signedSine));
    write ("seven_bit.aiff", aiff (sevenBitStereo44k, second, filledBytes (second * (size_t) frameBytes (sevenBitStereo44k), 0)));
    write ("no_sound_chunk.aiff", aiff (sixteenBitMono44k, second, {}, false));
    write ("ends_in_comm.aiff", firstBytes (aiff (sixteenBitMono44k, second, {}, false), 12 + 8 + 10));
    write ("short_comm.aiff", aiff (sixteenBitMono44k, second, secondOfZeros, true, aiffCommonBytes - 1));
    write ("hidden_comm.aiff", aiffWithHiddenComm (false));
    write ("hidden_comm_cut.aiff", aiffWithHiddenComm (true));
    write ("data_header_ends_page.wav", wavEndingAtDataHeader (sixteenBitStereo44k, pageSize));
    write ("data_header_ends_two_pages.wav", wavEndingAtDataHeader (sixteenBitStereo44k, 2 * pageSize));
    write ("data_header_ends_1000.wav", wavEndingAtDataHeader (sixteenBitStereo44k, 1000));

    // Names the framework's stepping misplaces the last separator in: it would show "ase.wav" or
    // "se.wav", and find no extension in the last.
    const juce::MemoryBlock sineTenthWav = riffWav (eightBitMono22k, sineTenth.size(), sineTenth);
    write ("\xc3/base.wav", sineTenthWav);
    write ("ab\xe2\x80/base.wav", sineTenthWav);
    write ("caf\xe9/base.wav", sineTenthWav);

    for (const auto* f : { &sixteenBitMono8k, &sixteenBitMono16k, &sixteenBitMono22k, &sixteenBitStereo24k, &sixteenBitStereo44k })
    {
        const auto sine = sixteenBitSine (*f, mp3SourceSeconds);
        write ("sine_" + std::to_string (f->rate) + ".wav", riffWav (*f, sine.size(), sine));
    }

    // Constant and variable bit rates, whole and cut to their first half; lame writes a Xing frame
    // with the frame count (also for constant rates), from which the reader takes its length.
    const struct
    {
        const char* source;
        const char* options;
        const char* name;
    } encodings[] = {
        { "sine_8000.wav", "-b 32", "mpeg25_8k_cbr.mp3" },
        { "sine_8000.wav", "-V 4", "mpeg25_8k_vbr.mp3" },
        { "sine_16000.wav", "-b 64", "mpeg2_16k_cbr.mp3" },
        { "sine_16000.wav", "-V 4", "mpeg2_16k_vbr.mp3" },
        { "sine_22050.wav", "-b 64", "mpeg2_22k_cbr.mp3" },
        { "sine_22050.wav", "-V 4", "mpeg2_22k_vbr.mp3" },
        { "sine_22050.wav", "-b 64 --add-id3v2 --tt Sine", "mpeg2_22k_id3.mp3" },
        { "sine_24000.wav", "-b 64", "mpeg2_24k_cbr.mp3" },
        { "sine_24000.wav", "-V 4", "mpeg2_24k_vbr.mp3" },
        { "sine_44100.wav", "-b 128", "mpeg1_44k_cbr.mp3" },
        { "sine_44100.wav", "-V 4", "mpeg1_44k_vbr.mp3" },
    };

    for (const auto& e : encodings)
    {
        encodeMp3 (e.source, e.options, e.name);
        writeFirstHalf (e.name, (juce::String ("half_") + e.name).toRawUTF8());
    }

    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("sine_tenth.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));

    struct Case
    {
        const char* name; // a path under the test folder
        bool dragAccepted;
        int state;
        const char* prefix; // the status is prefix + name; none: empty status
        float progress;     // partReadOf: above 0 and below 1
        const char* sameAs; // ready: a file analysed before that must give the same result
        const char* shown = nullptr; // the name in the texts and the summary, if not the path's
        double partReadOf = 0.0; // the status is the partial-read note with about this total
    };
    const char* const cannotRead = "Cannot read file: ";
    const char* const noTonalContent = "No tonal content found in ";
    const std::vector<Case> cases {
        { "sine_tenth.wav", true, ready, nullptr, 1.0f, nullptr },
        // Read as far as the bytes go, as if the header had told the truth: no note, the same result.
        { "sine_cut.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav" },
        // The data start lies far from the header's usual 44 bytes: not one byte of the chunk before it is read as audio.
        { "sine_cut_after_junk.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav" },
        { "link.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav" },
        { "sine_tenth.aiff", true, ready, nullptr, 1.0f, nullptr },
        { "sine_cut.aiff", true, ready, nullptr, 1.0f, "sine_tenth.aiff" },
        // Zero bytes past the end would be full-scale DC in unsigned 8-bit; the silence stays silent.
        { "silence_cut.wav", true, failed, noTonalContent, 1.0f, nullptr },
        { "claims_4gb_8bit.wav", true, failed, noTonalContent, 1.0f, nullptr },
        { "claims_4gb_16bit.wav", true, failed, noTonalContent, 1.0f, nullptr },
        { "claims_2e62.wav", true, failed, noTonalContent, 1.0f, nullptr },
        { "header_only.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "seven_bit.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "twenty_bit.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "seven_bit.aiff", true, failed, cannotRead, 0.0f, nullptr },
        { "no_sound_chunk.aiff", true, failed, cannotRead, 0.0f, nullptr },
        { "ends_in_comm.aiff", true, failed, cannotRead, 0.0f, nullptr },
        { "short_comm.aiff", true, failed, cannotRead, 0.0f, nullptr },
        { "pipe.wav", false, failed, cannotRead, 0.0f, nullptr },
        // A second COMM chunk that only the reader's walk reaches.
        { "hidden_comm.aiff", true, failed, cannotRead, 0.0f, nullptr },
        { "hidden_comm_cut.aiff", true, failed, cannotRead, 0.0f, nullptr },
        // No frame stored, whether or not the data start falls on a page boundary.
        { "data_header_ends_page.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "data_header_ends_two_pages.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "data_header_ends_1000.wav", true, failed, cannotRead, 0.0f, nullptr },
        { "\xc3/base.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav", "base.wav" },
        { "ab\xe2\x80/base.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav", "base.wav" },
        { "caf\xe9/base.wav", true, ready, nullptr, 1.0f, "sine_tenth.wav", "base.wav" },
        // Read to their end: no note, and the progress reaches the end.
        { "mpeg25_8k_cbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg25_8k_vbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_16k_cbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_16k_vbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_22k_cbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_22k_vbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_22k_id3.mp3", true, ready, nullptr, 1.0f, "mpeg2_22k_cbr.mp3" },
        { "mpeg2_24k_cbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg2_24k_vbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg1_44k_cbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        { "mpeg1_44k_vbr.mp3", true, ready, nullptr, 1.0f, nullptr },
        // Cut: the frame count still tells the whole, so the note names the file's real length.
        { "half_mpeg25_8k_cbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg25_8k_vbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_16k_cbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_16k_vbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_22k_cbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_22k_vbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_22k_id3.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_24k_cbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg2_24k_vbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg1_44k_cbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
        { "half_mpeg1_44k_vbr.mp3", true, ready, nullptr, 0.5f, nullptr, nullptr, mp3SourceSeconds },
    };

    std::map<juce::String, AnalysisSummary> results;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = fileAt (c.name);
        const bool isFifo = file == fifo;
        const auto shown = c.shown != nullptr ? juce::String (c.shown) : file.getFileName();

        PlixAudioProcessor processor;
        EXPECT_EQ (processor.canAnalyse (file), c.dragAccepted);

        FifoWriter writer (isFifo ? fifo : juce::File());
        ASSERT_EQ (writer.isOpen(), isFifo);
        processor.startAnalysis (file);
        const auto analysing = processor.getStatusMessage();
        const bool finished = waitForOutcome (processor);
        writer.close();

        if (! finished)
        {
            ADD_FAILURE() << "still analysing"; // the processor stops the run on its way out
            continue;
        }

        const auto status = processor.getStatusMessage();
        EXPECT_EQ (processor.state.load(), c.state) << status;
        EXPECT_TRUE (analysing == "Analysing " + shown + juce::String::fromUTF8 ("\xe2\x80\xa6") || analysing == status)
            << analysing;

        if (c.partReadOf > 0.0)
        {
            // "Only x s of total s readable — result from that part"
            const auto suffix = juce::String::fromUTF8 (" s readable \xe2\x80\x94 result from that part");
            const auto total = status.fromFirstOccurrenceOf (" s of ", false, false).upToFirstOccurrenceOf (" ", false, false);
            EXPECT_TRUE (status.startsWith ("Only ") && status.endsWith (suffix)) << status;
            EXPECT_NEAR (total.getDoubleValue(), c.partReadOf, mp3TotalTolerance) << status;
            EXPECT_GT (processor.progress.load(), 0.0f);
            EXPECT_LT (processor.progress.load(), 1.0f);
        }
        else
        {
            EXPECT_EQ (status, c.prefix == nullptr ? juce::String() : c.prefix + shown);
            EXPECT_EQ (processor.progress.load(), c.progress);
        }

        const auto summary = processor.getSummary();
        EXPECT_EQ (summary.valid, c.state == ready);

        if (c.state != ready)
            continue;

        EXPECT_EQ (summary.fileName, shown);

        // The steady A: tonic A, and A = 440.0 Hz as the window shows it.
        EXPECT_EQ (summary.key.tonic, 9);
        EXPECT_EQ (juce::String (summary.referenceHz, 1), juce::String ("440.0"));
        results[c.name] = summary;

        if (c.sameAs == nullptr)
            continue;

        ASSERT_EQ (results.count (c.sameAs), 1u);
        const auto& expected = results[c.sameAs];
        EXPECT_EQ (summary.key.tonic, expected.key.tonic);
        EXPECT_EQ (summary.key.minor, expected.key.minor);
        EXPECT_EQ (summary.referenceHz, expected.referenceHz);
        EXPECT_EQ (summary.tuningCents, expected.tuningCents);
        EXPECT_EQ (summary.tempoValid, expected.tempoValid);
        EXPECT_EQ (summary.bpm, expected.bpm);
        EXPECT_EQ (summary.bpmFromLoop, expected.bpmFromLoop);
    }
}

} // namespace
} // namespace plix

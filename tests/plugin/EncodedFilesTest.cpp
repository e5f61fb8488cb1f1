// Real files of every format the framework reads here, made at test time by the usual encoders.

#include "FaultFormat.h"
#include "TestFolder.h"

#include "../analysis/SyntheticMusic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace plix
{
namespace
{

struct Song
{
    double rate;
    int tonic;
    bool minor;
    double bpm;
    double seconds;
};

constexpr float headroomGain = 0.5f; // the synthetic mix peaks above full scale

// Songs the engine is known to read right from plain samples.
const Song cMajor { 44100.0, 0, false, 120.0, 8.0 };
const Song fSharpMajor { 48000.0, 6, false, 128.0, 15.0 };

struct Encoding
{
    const char* name;
    const Song* song;
    int channels;
    const char* extension;
    const char* command; // %in: a 32-bit float WAV of the song, %out: the file to make
};

std::ostream& operator<< (std::ostream& os, const Encoding& e)
{
    return os << e.name;
}

juce::File fixtureFolder()
{
    static const juce::File folder = createUniqueTestFolder ("plix_encoded");
    return folder;
}

// A float WAV of the song with the given channel count; the third channel is silent, so the mix differs
// from every single channel.
juce::File writeSong (const Song& song, int channels)
{
    // Songs are cached under rate, tonic and channel count, so encodings of the same song and
    // layout share one rendering. cMajor in stereo becomes song_44100_0_2.wav.
    const auto file = fixtureFolder().getChildFile ("song_" + juce::String ((int) song.rate) + "_"
                                                    + juce::String (song.tonic) + "_" + juce::String (channels) + ".wav");

    if (file.existsAsFile())
        return file;

    MusicParams p;
    p.sampleRate = song.rate;
    p.tonic = song.tonic;
    p.minor = song.minor;
    p.bpm = song.bpm;
    // A fixed seed per song keeps renderings the same from run to run: 7 for C, 6*31+7 = 193 for F
    // sharp.
    p.seed = (uint32_t) (song.tonic * 31 + 7);
    const auto samples = SyntheticMusic (p).render (song.seconds);

    juce::AudioBuffer<float> buffer (channels, (int) samples.size());
    // Zeroing every channel first is what keeps a third channel silent.
    buffer.clear();
    // Mono gets one copy; stereo and three-channel layouts get the song in channels 0 and 1.
    for (int c = 0; c < juce::jmin (channels, 2); ++c)
        buffer.copyFrom (c, 0, samples.data(), (int) samples.size(), headroomGain);

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), song.rate, (unsigned int) channels, 32, {}, 0));
    // On failure this returns a default File, and the test's existsAsFile assertion then fails.
    if (writer == nullptr)
        return {};
    // Released only after the writer exists, since the writer now owns the stream; on failure the
    // unique_ptr still deletes it.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

class EncodedFiles : public testing::TestWithParam<Encoding>
{
protected:
    // Runs once after every parameter, removing the cached songs, the encoded files and any
    // .tmp.wav intermediates.
    static void TearDownTestSuite() { fixtureFolder().deleteRecursively(); }
};

TEST_P (EncodedFiles, FindKeyAndTempo)
{
    const auto& e = GetParam();
    const auto source = writeSong (*e.song, e.channels);
    ASSERT_TRUE (source.existsAsFile());

    const auto target = fixtureFolder().getChildFile (juce::String (e.name) + e.extension);
    const auto command = juce::String (e.command)
                             .replace ("%in", source.getFullPathName().quoted())
                             .replace ("%out", target.getFullPathName().quoted());
    // A non-zero exit from the shell, including a missing sox, flac, oggenc or lame, fails here,
    // and the message shows the command.
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    ASSERT_TRUE (target.existsAsFile());

    PlixAudioProcessor processor;
    ASSERT_TRUE (processor.canAnalyse (target));
    // Non-default options are set first; the checks after the run show that a finished analysis
    // resets them to false and 0.
    processor.showRelative.store (true);
    processor.tempoOctave.store (2);
    processor.startAnalysis (target);
    ASSERT_TRUE (waitForOutcome (processor));

    EXPECT_EQ (processor.state.load(), ready) << processor.getStatusMessage();
    EXPECT_EQ (processor.getStatusMessage(), juce::String());
    EXPECT_EQ (processor.progress.load(), 1.0f);
    EXPECT_FALSE (processor.showRelative.load());
    EXPECT_EQ (processor.tempoOctave.load(), 0);

    const auto summary = processor.getSummary();
    EXPECT_TRUE (summary.valid);
    EXPECT_EQ (summary.fileName, target.getFileName());
    EXPECT_EQ (summary.key.tonic, e.song->tonic);
    EXPECT_EQ (summary.key.minor, e.song->minor ? 1 : 0);
    // Tuning may be off by up to 2 cents and tempo by up to 1 BPM after lossy encoding.
    EXPECT_NEAR (summary.tuningCents, 0.0, 2.0);
    EXPECT_TRUE (summary.tempoValid);
    EXPECT_NEAR (summary.bpm, e.song->bpm, 1.0);
}

// Each case's name becomes its test name, so it may use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Formats, EncodedFiles,
    testing::Values (Encoding { "wav16_stereo_44k", &cMajor, 2, ".wav", "sox -V1 %in -b 16 -e signed-integer %out" },
                     Encoding { "wav24_mono_48k", &fSharpMajor, 1, ".wav", "sox -V1 %in -b 24 -e signed-integer %out" },
                     Encoding { "wavfloat_three_44k", &cMajor, 3, ".wav", "cp %in %out" },
                     Encoding { "aiff_stereo_48k", &fSharpMajor, 2, ".aiff", "sox -V1 %in -b 16 %out" },
                     Encoding { "aifc_stereo_44k", &cMajor, 2, ".aif", "sox -V1 %in -b 16 -t aifc %out" },
                     Encoding { "flac_mono_44k", &cMajor, 1, ".flac",
                                "sox -V1 %in -b 16 %out.tmp.wav && flac -s -f -o %out %out.tmp.wav" },
                     Encoding { "ogg_stereo_44k", &cMajor, 2, ".ogg", "oggenc -Q -o %out %in" },
                     Encoding { "mp3_stereo_44k", &cMajor, 2, ".mp3",
                                "sox -V1 %in -b 16 %out.tmp.wav && lame --quiet %out.tmp.wav %out" }),
    [] (const testing::TestParamInfo<Encoding>& info) { return std::string (info.param.name); });

} // namespace
} // namespace plix

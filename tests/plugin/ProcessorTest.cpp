/*
 * Checks the plugin processor with gtest: its starting values, its fixed identity and program
 * answers, its editors, audio pass-through, output clearing, accepted bus layouts, which files it
 * will analyse and the file wildcard it reports. makeNoise and sameBits supply seeded audio and a
 * byte-exact comparison. AnyLayoutProcessor accepts every layout so the shell can apply layouts
 * the real check refuses. The FileIntake fixture gives each test a fresh folder and deletes it
 * with its contents afterwards.
 */
#include "TestFolder.h"

#include "plugin/PlixAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace plix
{
namespace
{

// Fills every channel with seeded noise in [-1, 1), so one seed gives the same buffer on every
// run. It then overwrites the first three samples of channel 0. The caller must ask for at least
// one channel and three samples.
juce::AudioBuffer<float> makeNoise (int channels, int samples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    // Values whose bits a careless copy or gain would change.
    buffer.setSample (0, 0, -0.0f);
    buffer.setSample (0, 1, 1.0e-40f);
    buffer.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());
    return buffer;
}

// Compares raw bytes rather than float values. An ordinary comparison would pass -0.0 as equal to
// 0.0 and would always fail on NaN, so it could not judge the samples makeNoise plants.
bool sameBits (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

// A new processor has no result: not valid, an empty name, tonic 0, a 440 Hz reference, no tuning
// offset and no tempo. Its shared atomics start idle, with zero progress and octave 0.
TEST (Processor, NewProcessorHoldsDefaults)
{
    PlixAudioProcessor processor;
    const auto summary = processor.getSummary();

    EXPECT_FALSE (summary.valid);
    EXPECT_TRUE (summary.fileName.isEmpty());
    EXPECT_EQ (summary.key.tonic, 0);
    EXPECT_EQ (summary.key.minor, 0);
    EXPECT_EQ (summary.referenceHz, 440.0);
    EXPECT_EQ (summary.tuningCents, 0.0);
    EXPECT_FALSE (summary.tempoValid);
    EXPECT_EQ (summary.bpm, 0.0);
    EXPECT_FALSE (summary.bpmFromLoop);
    EXPECT_TRUE (processor.getStatusMessage().isEmpty());
    EXPECT_EQ (processor.state.load(), idle);
    EXPECT_EQ (processor.progress.load(), 0.0f);
    EXPECT_FALSE (processor.showRelative.load());
    EXPECT_EQ (processor.tempoOctave.load(), 0);
}

TEST (Processor, IdentityAndPrograms)
{
    PlixAudioProcessor processor;

    EXPECT_EQ (processor.getName(), juce::String ("Plix"));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getParameters().isEmpty());

    // Indices below zero and past the single program are accepted without effect: the current
    // program stays 0 and every program name reads back empty.
    for (int index : { -1, 0, 1, 7 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());
    }

    // One input bus and one output bus, each stereo by default.
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (processor.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// createEditor passes ownership to the caller, so both editors are deleted by their unique_ptrs
// when the test ends.
TEST (Processor, EachEditorIsNew)
{
    PlixAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
}

TEST (Processor, PassesAudioBitForBit)
{
    // Uses a fresh processor for each accepted layout, so a layout set in one pass does not carry
    // into the next.
    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        PlixAudioProcessor processor;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        ASSERT_TRUE (processor.setBusesLayout (buses));
        processor.prepareToPlay (48000.0, 512);

        const int channels = layout.size();
        const auto input = makeNoise (channels, 512, 17);
        juce::AudioBuffer<float> buffer (input);
        juce::MidiBuffer midi;
        // A note-on goes in to show that the MIDI buffer comes out with its one event, even though
        // acceptsMidi is false.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

        processor.processBlock (buffer, midi);

        ASSERT_EQ (buffer.getNumChannels(), channels);
        for (int c = 0; c < channels; ++c)
            EXPECT_TRUE (sameBits (buffer.getReadPointer (c), input.getReadPointer (c), 512)) << "channel " << c;
        EXPECT_EQ (midi.getNumEvents(), 1);

        processor.releaseResources();
    }
}

// Lets the shell apply layouts the product rejects, to reach channels without an input.
struct AnyLayoutProcessor : PlixAudioProcessor
{
    // Returning true lets setBusesLayout succeed below for pairs such as mono to 5.1, which
    // AcceptsOnlyMatchingMonoOrStereo shows the product refuses.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

TEST (Processor, ClearsOutputsWithoutInput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
    };
    // Only channels from the input count up to the output count are cleared; an input-only
    // channel beyond the outputs keeps its samples as well.
    const std::vector<Case> cases {
        { Set::mono(), Set::create5point1() },
        { Set::mono(), Set::stereo() },
        { Set::stereo(), Set::mono() },
        { Set::create5point1(), Set::stereo() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        AnyLayoutProcessor processor;
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (c.in);
        buses.outputBuses.add (c.out);
        ASSERT_TRUE (processor.setBusesLayout (buses));
        const int inputs = processor.getTotalNumInputChannels();
        const int outputs = processor.getTotalNumOutputChannels();
        ASSERT_EQ (inputs, c.in.size());
        ASSERT_EQ (outputs, c.out.size());

        // The buffer is as wide as the larger bus count. For example, mono in and 5.1 out gives 6
        // channels with inputs = 1 and outputs = 6, so channels 1 to 5 must come back as zeros.
        const int channels = juce::jmax (inputs, outputs);
        const auto input = makeNoise (channels, 300, 5);
        juce::AudioBuffer<float> buffer (input);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < channels; ++ch)
        {
            // Keeps its bits: a channel the input fills, or one past the last output. For 5.1 in
            // and stereo out, no channel falls between inputs and outputs, so all six stay
            // untouched.
            if (ch < inputs || ch >= outputs)
            {
                EXPECT_TRUE (sameBits (buffer.getReadPointer (ch), input.getReadPointer (ch), 300)) << "channel " << ch;
                continue;
            }

            // ASSERT stops at the first non-zero sample, so a failing channel reports once rather
            // than 300 times.
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
        }
    }
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // discreteChannels(2) has two channels but is not the stereo set, so it is refused along with
    // every other layout but matching mono or stereo pairs.
    const std::vector<Case> cases {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    // One processor serves every case, since checkBusesLayoutSupported only judges a layout and
    // does not apply it.
    PlixAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (c.in);
        buses.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (buses), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout with no buses at all is refused as well.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses));
}

class FileIntake : public testing::Test
{
protected:
    void SetUp() override
    {
        root = createUniqueTestFolder ("plix_intake");
        ASSERT_TRUE (root.isDirectory());
    }

    void TearDown() override { root.deleteRecursively(); }

    // Creates the parent folders, then writes plain text. The files have audio extensions but no
    // audio, so canAnalyse is shown to judge only by existence and extension.
    juce::File makeFile (const juce::String& relativePath)
    {
        auto file = root.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText ("not audio"));
        return file;
    }

    juce::File root;
};

TEST_F (FileIntake, CanAnalyseByExistenceAndExtension)
{
    const auto songUpper = makeFile ("Song.WAV");
    const auto flac = makeFile ("a.flac");
    const auto mp3 = makeFile ("take.Mp3");
    const auto aif = makeFile ("loop.aif");
    const auto noExtension = makeFile ("noextension");
    const auto notes = makeFile ("my.samples/notes");
    const auto text = makeFile ("readme.txt");
    const auto trailingDot = makeFile ("odd.");
    // A folder whose name ends in .wav: the path must be a file, not just exist.
    const auto folder = root.getChildFile ("loops.wav");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        juce::File file;
        bool expected;
    };
    // song.wav is never created, so a good extension alone fails. Extensions match in any case
    // (WAV, Mp3). A dot in a folder name gives no extension to the file inside it. "odd." has an
    // empty extension. A default File has no path at all.
    const std::vector<Case> cases {
        { songUpper, true },
        { flac, true },
        { mp3, true },
        { aif, true },
        { root.getChildFile ("song.wav"), false },
        { folder, false },
        { noExtension, false },
        { notes, false },
        { text, false },
        { trailingDot, false },
        { juce::File(), false },
    };

    PlixAudioProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.canAnalyse (c.file), c.expected) << c.file.getFullPathName();
}

TEST (Processor, WildcardListsEachExtensionOnce)
{
    PlixAudioProcessor processor;
    const auto wildcard = processor.getSupportedWildcard();

#if JUCE_WINDOWS
    EXPECT_EQ (wildcard, juce::String ("*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.wmv;*.asf;*.wm;*.wma"));
#else
    // No Windows Media reader exists here.
    EXPECT_EQ (wildcard, juce::String ("*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3"));
#endif

    // Splits the list on ';' and drops duplicates regardless of case. Equal sizes mean no pattern
    // repeats; *.aif and *.aiff still count as two different patterns.
    juce::StringArray patterns;
    patterns.addTokens (wildcard, ";", "");
    juce::StringArray unique (patterns);
    unique.removeDuplicates (true);
    EXPECT_EQ (unique.size(), patterns.size());
}

} // namespace
} // namespace plix

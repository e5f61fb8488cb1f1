/*
 * Runs PlixAudioProcessor's whole-file analysis on scripted .fault files and checks state, status
 * text, progress, the summary, the user's options and the reads the reader logged. Every test gets
 * its own folder and processor, with FaultFormat registered in SetUp before any analysis starts.
 * Most tests go through analyse, which starts a run and waits for ready or failed.
 * StatusNamesTheFileWhileAnalysing instead holds the first read to observe a run in progress.
 */
#include "FaultFormat.h"
#include "TestFolder.h"

#include "analysis/AnalysisEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace plix
{
namespace
{

// The status shown while analysing ends with this character after the file name.
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
// The processor reads files in chunks of this many frames, as ReadsWholeBlocksThenTheRest checks.
constexpr int block = PlixAudioProcessorTestAccess::blockSize;

class FileAnalysis : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = createUniqueTestFolder ("plix_analysis");
        ASSERT_TRUE (folder.isDirectory());
        // Without this, the processor could not open .fault files.
        PlixAudioProcessorTestAccess::addFaultFormat (processor);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Fields not set here keep the FaultScript defaults: no faults, no blanking, the chord
    // playing.
    std::shared_ptr<FaultScript> script (int64_t length, double rate = 44100.0, unsigned int channels = 2)
    {
        auto s = std::make_shared<FaultScript>();
        s->length = length;
        s->sampleRate = rate;
        s->channels = channels;
        return s;
    }

    void analyse (const juce::File& file)
    {
        processor.startAnalysis (file);
        // A failed ASSERT here leaves only this helper; the calling test goes on, and its own
        // expectations then fail.
        ASSERT_TRUE (waitForOutcome (processor)) << file.getFileName();
    }

    juce::File folder;
    PlixAudioProcessor processor;
};

TEST_F (FileAnalysis, ReportsEachFailureWithItsText)
{
    struct Case
    {
        const char* what;
        int64_t length;
        double rate;
        unsigned int channels;
        int failRead, throwRead;
        bool silent;
        const char* prefix;
        float progress;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The progress column is the fraction of the file read before the failure. For example, "later
    // read throws" completes reads 0 and 1 of 3 blocks, giving 2/3. "silence" and "no channels"
    // read everything and still fail.
    const std::vector<Case> cases {
        { "no frames", 0, 44100.0, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "negative length", -5, 44100.0, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "zero rate", 44100, 0.0, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "negative rate", 44100, -44100.0, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "rate not a number", 44100, nan, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "infinite rate", 44100, inf, 2, -1, -1, false, "Cannot read file: ", 0.0f },
        { "absurd channels", 44100, 44100.0, 1025, -1, -1, false, "Cannot read file: ", 0.0f },
        { "channels beyond int", 44100, 44100.0, 0x80000000u, -1, -1, false, "Cannot read file: ", 0.0f },
        { "first read fails", 3 * block, 44100.0, 2, 0, -1, false, "Cannot decode file: ", 0.0f },
        { "first read throws", 3 * block, 44100.0, 2, -1, 0, false, "Cannot decode file: ", 0.0f },
        { "later read throws", 3 * block, 44100.0, 2, -1, 2, false, "Cannot decode file: ", 2.0f / 3.0f },
        { "silence", 3 * block, 44100.0, 2, -1, -1, true, "No tonal content found in ", 1.0f },
        { "no channels read as one silent", 3 * block, 44100.0, 0, -1, -1, false, "No tonal content found in ", 1.0f },
    };

    // A good run first: a failure must leave its summary and the user's options alone.
    analyse (makeFaultFile (folder, "good.fault", script (10 * 44100)));
    ASSERT_EQ (processor.state.load(), ready);
    const auto good = processor.getSummary();
    ASSERT_TRUE (good.valid);
    // Options are set to values other than those a successful run leaves, so the checks below show
    // that a failure keeps them.
    processor.showRelative.store (true);
    processor.tempoOctave.store (-2);

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = script (c.length, c.rate, c.channels);
        s->failRead = c.failRead;
        s->throwRead = c.throwRead;
        s->silent = c.silent;
        // Every case gets a new name, so each file keeps its own script, and the expected status
        // ends with that name.
        const auto name = "case" + juce::String (index++) + ".fault";
        analyse (makeFaultFile (folder, name, s));

        EXPECT_EQ (processor.state.load(), failed);
        EXPECT_EQ (processor.getStatusMessage(), c.prefix + name);
        EXPECT_FLOAT_EQ (processor.progress.load(), c.progress);
        // The summary must still come from the good run.
        const auto after = processor.getSummary();
        EXPECT_TRUE (after.valid);
        EXPECT_EQ (after.fileName, good.fileName);
        EXPECT_TRUE (processor.showRelative.load());
        EXPECT_EQ (processor.tempoOctave.load(), -2);
    }
}

TEST_F (FileAnalysis, FilesNoFormatOpens)
{
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not a wave file"));

    for (const auto& file : { folder.getChildFile ("missing.wav"), text, folder.getChildFile ("readme.txt") })
    {
        analyse (file);
        EXPECT_EQ (processor.state.load(), failed);
        EXPECT_EQ (processor.getStatusMessage(), "Cannot read file: " + file.getFileName());
        EXPECT_EQ (processor.progress.load(), 0.0f);
    }
}

TEST_F (FileAnalysis, NotesAPartialReadBeyondTheLimit)
{
    struct Case
    {
        int64_t length;
        double rate;
        int failRead;
        const char* status; // empty: no note
    };
    // With failRead 3, reads 0 to 2 deliver 3*block frames, leaving 44100 or 44101 unread at 44100
    // Hz. At 8000 Hz, 12 full blocks leave 8024 or 8025 unread. The times in the notes are shown
    // to one decimal place.
    const std::vector<Case> cases {
        // 44100 frames unread is the limit itself; one more is beyond it.
        { 3 * block + 44100, 44100.0, 3, "" },
        { 3 * block + 44101, 44100.0, 3, "Only 2.2 s of 3.2 s readable \xe2\x80\x94 result from that part" },
        { 441000, 44100.0, 3, "Only 2.2 s of 10.0 s readable \xe2\x80\x94 result from that part" },
        // Here a fiftieth of the file (8024 frames) is the limit, not one second (8000 frames).
        { 12 * block + 8024, 8000.0, 12, "" },
        { 12 * block + 8025, 8000.0, 12, "Only 49.2 s of 50.2 s readable \xe2\x80\x94 result from that part" },
    };

    for (const auto& c : cases)
    {
        auto s = script (c.length, c.rate, 1);
        s->failRead = c.failRead;
        // The same name is reused; setScript replaces the previous case's script.
        const auto file = makeFaultFile (folder, "part.fault", s);
        analyse (file);
        SCOPED_TRACE (c.length);

        EXPECT_EQ (processor.state.load(), ready);
        EXPECT_EQ (processor.getStatusMessage(), juce::String::fromUTF8 (c.status));
        const auto framesRead = (int64_t) c.failRead * block;
        // Progress is frames actually delivered over the file length, not 1, so a partial result
        // shows as partial.
        EXPECT_EQ (processor.progress.load(), (float) ((double) framesRead / (double) c.length));
        // The failing read is logged too, and nothing is read after it.
        EXPECT_EQ ((int) s->readsSoFar().size(), c.failRead + 1);
        EXPECT_TRUE (processor.getSummary().valid);
        EXPECT_EQ (processor.getSummary().fileName, juce::String ("part.fault"));
    }
}

TEST_F (FileAnalysis, ReadsWholeBlocksThenTheRest)
{
    struct Case
    {
        int64_t length;
        std::vector<std::pair<int64_t, int>> reads;
    };
    // Reads start at 0 in whole blocks, and only the last one is short. A one-frame file gets a
    // single read of one frame.
    const std::vector<Case> cases {
        { block, { { 0, block } } },
        { block + 1, { { 0, block }, { block, 1 } } },
        { 2 * block - 1, { { 0, block }, { block, block - 1 } } },
        { 1, { { 0, 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        auto s = script (c.length, 8000.0, 2);
        analyse (makeFaultFile (folder, "blocks.fault", s));
        EXPECT_EQ (s->readsSoFar(), c.reads);
        EXPECT_EQ (processor.progress.load(), 1.0f);
        EXPECT_TRUE (s->waitUntilReaderDestroyed()); // the reader goes last, after the outcome
    }
}

TEST_F (FileAnalysis, NonFiniteSamplesCountAsSilence)
{
    // The same chord, once with NaN and infinities over its first block and a half, once with zeros.
    AnalysisSummary outcome[2];

    for (int zeros = 0; zeros < 2; ++zeros)
    {
        auto s = script (10 * 44100, 44100.0, 1);
        // Blanks channel 0 of a mono file for a block and a half, so the blanking crosses a block
        // boundary.
        s->blankUntil = block + block / 2;
        s->blankNonFinite = zeros == 0;
        analyse (makeFaultFile (folder, "chord.fault", s));
        ASSERT_EQ (processor.state.load(), ready) << processor.getStatusMessage();
        outcome[zeros] = processor.getSummary();
    }

    // The chord is A minor: tonic 9 counting from C as 0, and minor.
    EXPECT_EQ (outcome[0].key.tonic, 9);
    EXPECT_EQ (outcome[0].key.minor, 1);
    // Exact equality shows that NaN and infinities give the same result as zeros.
    EXPECT_EQ (outcome[0].key.tonic, outcome[1].key.tonic);
    EXPECT_EQ (outcome[0].key.minor, outcome[1].key.minor);
    EXPECT_EQ (outcome[0].referenceHz, outcome[1].referenceHz);
    EXPECT_EQ (outcome[0].tuningCents, outcome[1].tuningCents);
    EXPECT_EQ (outcome[0].tempoValid, outcome[1].tempoValid);
    EXPECT_EQ (outcome[0].bpm, outcome[1].bpm);
}

TEST_F (FileAnalysis, MixesChannelsAsTheirSumTimesTheReciprocal)
{
    // Exact equality below holds only if the processor mixes with these float operations in this
    // order. For 3 channels, sum * (1/3) can differ in the last bit from sum / 3.
    for (unsigned int channels : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (channels);
        // The extra 1000 frames make the last read a partial block.
        auto s = script (3 * block + 1000, 44100.0, channels);
        const auto file = makeFaultFile (folder, "mix.fault", s);
        analyse (file);
        ASSERT_EQ (processor.state.load(), ready);
        const auto summary = processor.getSummary();

        // The same file decoded here and mixed by the rule: sum in channel order, then times 1/C.
        FaultFormat format;
        // The script is still registered for this path, so this second reader plays the same
        // samples. Its reads are added to the same log.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        AnalysisEngine engine;
        engine.prepare (reader->sampleRate, AnalysisSettings {});
        juce::AudioBuffer<float> decoded ((int) channels, block);
        std::vector<float> mono ((size_t) block);

        for (int64_t pos = 0; pos < reader->lengthInSamples; pos += block)
        {
            // n is block for every chunk except the last, which is 1000.
            const int n = (int) std::min<int64_t> (block, reader->lengthInSamples - pos);
            ASSERT_TRUE (reader->read (decoded.getArrayOfWritePointers(), (int) channels, pos, n));

            for (int i = 0; i < n; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < (int) channels; ++c)
                    sum += decoded.getSample (c, i);
                // Multiplies by the reciprocal rather than dividing, matching the rule under test.
                mono[(size_t) i] = sum * (1.0f / (float) channels);
            }

            engine.pushSamples (mono.data(), n);
        }

        const auto expected = engine.finish();
        ASSERT_TRUE (expected.valid);
        EXPECT_EQ (summary.key.tonic, expected.key.tonic);
        EXPECT_EQ (summary.key.minor, expected.key.minor);
        EXPECT_EQ (summary.tuningCents, expected.tuningCents);
        EXPECT_EQ (summary.referenceHz, expected.referenceHz);
        EXPECT_EQ (summary.tempoValid, expected.tempoValid);
        EXPECT_EQ (summary.bpm, expected.bpm);
        EXPECT_EQ (summary.bpmFromLoop, expected.bpmFromLoop);
    }
}

TEST_F (FileAnalysis, StatusNamesTheFileWhileAnalysing)
{
    auto s = script (10 * 44100);
    // Read 0 holds in the default untilStopRequested mode, so the run stays at the start while the
    // test inspects it.
    s->holdRead = 0;
    const auto file = makeFaultFile (folder, "song.fault", s);
    processor.startAnalysis (file);
    // Once the first read is holding, the analysis has started but no block has been delivered, so
    // progress must still be 0.
    ASSERT_TRUE (s->waitUntilHolding());

    EXPECT_EQ (processor.getStatusMessage(), "Analysing song.fault" + ellipsis);
    EXPECT_EQ (processor.state.load(), analysing);
    EXPECT_EQ (processor.progress.load(), 0.0f);

    auto* thread = PlixAudioProcessorTestAccess::thread (processor);
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThreadName(), juce::String ("Plix Analysis"));
}

} // namespace
} // namespace plix

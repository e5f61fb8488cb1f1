// Starting, stopping and destroying while an analysis runs.

#include "FaultFormat.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace plix
{
namespace
{

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
constexpr int block = PlixAudioProcessorTestAccess::blockSize;

class AnalysisThreads : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = createUniqueTestFolder ("plix_threads");
        ASSERT_TRUE (folder.isDirectory());
        processor = std::make_unique<PlixAudioProcessor>();
        PlixAudioProcessorTestAccess::addFaultFormat (*processor);
    }

    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    std::shared_ptr<FaultScript> heldAt (int read, int64_t length = 10 * block)
    {
        auto s = std::make_shared<FaultScript>();
        s->length = length;
        s->holdRead = read;
        return s;
    }

    juce::File folder;
    std::unique_ptr<PlixAudioProcessor> processor;
};

TEST_F (AnalysisThreads, SecondStartStopsARunBetweenBlocks)
{
    auto first = heldAt (2);
    auto second = heldAt (0);
    processor->startAnalysis (makeFaultFile (folder, "first.fault", first));
    ASSERT_TRUE (first->waitUntilHolding());

    processor->startAnalysis (makeFaultFile (folder, "second.fault", second));

    // The old run delivered its held block, saw the request before the next one and wrote nothing.
    EXPECT_EQ (first->readsSoFar().size(), 3u);
    EXPECT_TRUE (first->wasReaderDestroyed());
    EXPECT_FALSE (processor->getSummary().valid);
    EXPECT_EQ (processor->getStatusMessage(), "Analysing second.fault" + ellipsis);
    EXPECT_EQ (processor->state.load(), analysing);

    ASSERT_TRUE (second->waitUntilHolding());
    EXPECT_EQ (processor->progress.load(), 0.0f);
}

TEST_F (AnalysisThreads, RunPastItsLastBlockPublishesBeforeTheNextStarts)
{
    auto first = heldAt (2, 3 * block); // the last read: no stop check follows it
    auto second = heldAt (0);
    processor->startAnalysis (makeFaultFile (folder, "first.fault", first));
    ASSERT_TRUE (first->waitUntilHolding());
    processor->showRelative.store (true);
    processor->tempoOctave.store (1);

    processor->startAnalysis (makeFaultFile (folder, "second.fault", second));

    const auto summary = processor->getSummary();
    EXPECT_TRUE (summary.valid);
    EXPECT_EQ (summary.fileName, juce::String ("first.fault"));
    EXPECT_FALSE (processor->showRelative.load());
    EXPECT_EQ (processor->tempoOctave.load(), 0);
    EXPECT_EQ (processor->getStatusMessage(), "Analysing second.fault" + ellipsis);
    EXPECT_EQ (processor->state.load(), analysing);
    EXPECT_EQ (processor->progress.load(), 0.0f);
}

TEST_F (AnalysisThreads, DestroyingTheProcessorEndsTheRun)
{
    auto s = heldAt (1);
    processor->startAnalysis (makeFaultFile (folder, "song.fault", s));
    ASSERT_TRUE (s->waitUntilHolding());

    processor.reset();

    EXPECT_EQ (s->readsSoFar().size(), 2u);
    EXPECT_TRUE (s->wasReaderDestroyed());
}

TEST_F (AnalysisThreads, DestroyingAnIdleProcessorReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
}

TEST_F (AnalysisThreads, AReadSlowerThanTheTimeoutIsWaitedForNotKilled)
{
    auto s = heldAt (0);
    s->holdMode = FaultScript::Hold::ignoringStop;
    s->holdMilliseconds = 5300;
    processor->startAnalysis (makeFaultFile (folder, "slow.fault", s));
    ASSERT_TRUE (s->waitUntilHolding());

    processor->stopAnalysis();

    // The run came back from its read, saw the request and cleaned up; nothing was published.
    EXPECT_TRUE (s->wasReaderDestroyed());
    EXPECT_EQ (s->readsSoFar().size(), 1u);
    EXPECT_EQ (PlixAudioProcessorTestAccess::thread (*processor), nullptr);
    EXPECT_EQ (processor->state.load(), analysing);
    EXPECT_FALSE (processor->getSummary().valid);
}

TEST_F (AnalysisThreads, StopWithoutARunDoesNothing)
{
    processor->stopAnalysis();
    EXPECT_EQ (processor->state.load(), idle);
    EXPECT_EQ (processor->getStatusMessage(), juce::String());
}

TEST_F (AnalysisThreads, LastOfARestoreAndAStartOnAnotherThreadWinsWhole)
{
    // A host restores (some rounds after a stop of its own) on its own thread at the moment the
    // message thread starts an analysis. Most runs hold their first read until they are stopped,
    // the others fail at it at once, so only the later of the two calls decides what the processor
    // ends up with, and that call's effects must all be there.
    const std::string restoredXml = "<PLIX valid=\"1\" file=\"restored.wav\" tonic=\"5\" minor=\"1\""
                                    " showRelative=\"1\" tempoOctave=\"-1\"/>";
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::String (restoredXml)), blob);

    constexpr int rounds = 500;
    constexpr int maxDelayMicroseconds = 300; // longer than either call: each side sometimes goes first
    const auto delayFor = [] (int round) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds ((round * 7919) % maxDelayMicroseconds);
        while (std::chrono::steady_clock::now() < until)
        {
        }
    };
    std::atomic<int> go { -1 };
    std::atomic<int> restored { -1 };
    std::thread host ([&] {
        for (int round = 0; round < rounds; ++round)
        {
            while (go.load() < round)
                std::this_thread::yield();

            if (round % 2 == 0)
                delayFor (round);

            if (round % 4 == 3)
                processor->stopAnalysis();

            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            restored.store (round);
        }
    });

    int restoreLast = 0;
    int startLast = 0;
    std::shared_ptr<FaultScript> previous;

    for (int round = 0; round < rounds; ++round)
    {
        const bool failsAtOnce = round % 3 == 2;
        auto script = heldAt (failsAtOnce ? -1 : 0);
        script->failRead = failsAtOnce ? 0 : -1;
        const auto file = makeFaultFile (folder, "run" + juce::String (round) + ".fault", script);
        go.store (round);

        if (round % 2 == 1)
            delayFor (round);

        processor->startAnalysis (file);

        while (restored.load() < round)
            std::this_thread::yield();

        SCOPED_TRACE (round);
        const auto summary = processor->getSummary();
        EXPECT_TRUE (summary.valid);
        EXPECT_EQ (summary.fileName, juce::String ("restored.wav"));
        EXPECT_EQ (summary.key.tonic, 5);
        EXPECT_EQ (summary.key.minor, 1);

        if (previous != nullptr)
        {
            EXPECT_TRUE (previous->wasReaderDestroyed()); // both calls stop the earlier run
        }

        if (PlixAudioProcessorTestAccess::thread (*processor) == nullptr)
        {
            // The restore came last: it stopped this round's run, and nothing of the start is left.
            ++restoreLast;
            EXPECT_EQ (processor->state.load(), ready);
            EXPECT_EQ (processor->getStatusMessage(), juce::String());
            EXPECT_FALSE (script->readsSoFar().size() > 1);
        }
        else
        {
            // The start came last: its run goes on as if no restore had come, reading or failing.
            ++startLast;
            const auto name = "run" + juce::String (round) + ".fault";

            if (failsAtOnce)
            {
                EXPECT_TRUE (waitForOutcome (*processor));
                EXPECT_EQ (processor->state.load(), failed);
                EXPECT_EQ (processor->getStatusMessage(), "Cannot decode file: " + name);
            }
            else
            {
                EXPECT_TRUE (script->waitUntilHolding());
                EXPECT_EQ (processor->state.load(), analysing);
                EXPECT_EQ (processor->getStatusMessage(), "Analysing " + name + ellipsis);
            }

            EXPECT_EQ (processor->progress.load(), 0.0f);
        }

        EXPECT_TRUE (processor->showRelative.load());
        EXPECT_EQ (processor->tempoOctave.load(), -1);

        if (testing::Test::HasFailure())
            break;

        previous = script;
    }

    go.store (rounds);
    host.join();
    processor->stopAnalysis();
    EXPECT_EQ (PlixAudioProcessorTestAccess::thread (*processor), nullptr);
    // Both orders occur, or the test did not race the two calls at all.
    EXPECT_GT (restoreLast, 0);
    EXPECT_GT (startLast, 0);
}

} // namespace
} // namespace plix

// Starting, stopping and destroying while an analysis runs.

#include "FaultFormat.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

TEST_F (AnalysisThreads, RestoresFromAnotherThreadWhileAnalysesStart)
{
    // A host may restore (and so stop the analysis) on its own thread; run both sides at once.
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        int i = 0;
        while (! done.load())
        {
            if (i++ % 2 == 0)
                processor->setStateInformation (blob.getData(), (int) blob.getSize());
            else
                processor->stopAnalysis();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        auto s = std::make_shared<FaultScript>();
        s->length = 2 * block;
        s->failRead = i % 3 == 0 ? 0 : -1;
        processor->startAnalysis (makeFaultFile (folder, "run" + juce::String (i) + ".fault", s));
        std::this_thread::sleep_for (std::chrono::milliseconds (i % 4));
    }

    done.store (true);
    host.join();
    processor->stopAnalysis();

    EXPECT_EQ (PlixAudioProcessorTestAccess::thread (*processor), nullptr);
    const int s = processor->state.load();
    EXPECT_TRUE (s >= idle && s <= failed);
}

} // namespace
} // namespace plix

// An analysis thread that the system refuses to create. The test binary is linked with
// --wrap=pthread_create, so the framework's thread start goes through the wrapper below, which
// fails once when armed, and only for the thread that armed it.

#include "FaultFormat.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>

namespace
{
std::atomic<bool> failNextStart { false };
pthread_t armingThread {};
} // namespace

extern "C" int __real_pthread_create (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

extern "C" int __wrap_pthread_create (pthread_t* thread, const pthread_attr_t* attr, void* (*start) (void*), void* arg)
{
    if (pthread_equal (pthread_self(), armingThread) && failNextStart.exchange (false))
        return EAGAIN;

    return __real_pthread_create (thread, attr, start, arg);
}

namespace plix
{
namespace
{

TEST (ThreadStart, RefusedThreadEndsInTheDecodeError)
{
    const auto folder = createUniqueTestFolder ("plix_thread_start");
    const struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { folder };
    ASSERT_TRUE (folder.isDirectory());
    PlixAudioProcessor processor;
    PlixAudioProcessorTestAccess::addFaultFormat (processor);

    auto refused = std::make_shared<FaultScript>();
    const auto refusedFile = makeFaultFile (folder, "refused.fault", refused);
    armingThread = pthread_self();
    failNextStart.store (true);
    processor.startAnalysis (refusedFile);
    const bool wasRefused = ! failNextStart.exchange (false);

    ASSERT_TRUE (wasRefused) << "the thread start did not go through the wrapper";
    EXPECT_EQ (processor.state.load(), failed);
    EXPECT_EQ (processor.getStatusMessage(), juce::String ("Cannot decode file: refused.fault"));
    EXPECT_EQ (processor.progress.load(), 0.0f);
    EXPECT_TRUE (refused->readsSoFar().empty());

    // The thread object that never ran is replaced by the next analysis as usual.
    auto next = std::make_shared<FaultScript>();
    processor.startAnalysis (makeFaultFile (folder, "next.fault", next));
    ASSERT_TRUE (waitForOutcome (processor));
    EXPECT_EQ (processor.state.load(), ready) << processor.getStatusMessage();
    EXPECT_EQ (processor.getSummary().fileName, juce::String ("next.fault"));
}

} // namespace
} // namespace plix

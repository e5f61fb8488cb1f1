#include "plugin/AnalysisThread.h"

#include "analysis/AnalysisSettings.h"

#include <cmath>
#include <vector>

namespace plix
{

namespace
{
const char* const analysisThreadName = "Plix Analysis";
const char* const cannotReadPrefix = "Cannot read file: ";
const char* const cannotDecodePrefix = "Cannot decode file: ";
const char* const noTonalContentPrefix = "No tonal content found in ";
} // namespace

PlixAudioProcessor::AnalysisThread::AnalysisThread (PlixAudioProcessor& ownerToUse, const juce::File& file)
    : juce::Thread (analysisThreadName), owner (ownerToUse), fileToAnalyse (file)
{
}

void PlixAudioProcessor::AnalysisThread::run()
{
    try
    {
        owner.analyseFileOnThread (fileToAnalyse, *this);
    }
    catch (...)
    {
        // An allocation failure must not leave the window showing the analysis for ever.
        try
        {
            owner.setError (cannotDecodePrefix + fileToAnalyse.getFileName());
        }
        catch (...)
        {
        }
    }
}

void PlixAudioProcessor::stopAnalysisThreadLocked()
{
    if (analysisThread == nullptr)
        return;

    // Never delete a thread that still runs: stopThread would kill it by force after the timeout
    // while the run still uses the thread object and this processor, so wait for it instead.
    analysisThread->signalThreadShouldExit();

    if (! analysisThread->waitForThreadToExit (threadStopTimeoutMs))
        analysisThread->waitForThreadToExit (-1);

    analysisThread.reset();
}

void PlixAudioProcessor::stopAnalysis()
{
    const juce::ScopedLock lock (threadLock);
    stopAnalysisThreadLocked();
}

void PlixAudioProcessor::startAnalysis (const juce::File& file)
{
    stopAnalysis();

    const auto name = file.getFileName();

    {
        const juce::ScopedLock lock (summaryLock);
        statusMessage = "Analysing " + name + juce::String::fromUTF8 ("\xe2\x80\xa6");
    }

    progress.store (0.0f);
    state.store (analysing);

    bool started = false;

    {
        const juce::ScopedLock lock (threadLock);
        // Only this thread starts analyses; a restore in between may have stopped nothing more.
        stopAnalysisThreadLocked();
        analysisThread = std::make_unique<AnalysisThread> (*this, file);
        started = analysisThread->startThread (juce::Thread::Priority::low);
    }

    if (! started)
        setError (cannotDecodePrefix + name);
}

void PlixAudioProcessor::analyseFileOnThread (const juce::File& file, juce::Thread& thread)
{
    const auto name = file.getFileName();

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    // A rate that is not finite and positive or an absurd channel count cannot be read sensibly.
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate <= 0.0 || reader->numChannels > (unsigned int) maxReaderChannels)
    {
        setError (cannotReadPrefix + name);
        return;
    }

    // The engine is not wired in yet.
    juce::ignoreUnused (thread);
    setError (noTonalContentPrefix + name);
}

void PlixAudioProcessor::setError (const juce::String& message)
{
    {
        const juce::ScopedLock lock (summaryLock);
        statusMessage = message;
    }

    state.store (failed);
}

} // namespace plix

#include "plugin/AnalysisThread.h"

#include "analysis/AnalysisEngine.h"
#include "analysis/AnalysisSettings.h"
#include "plugin/PathText.h"
#include "plugin/ReadableFrames.h"
#include "plugin/RegularFile.h"

#include <cmath>
#include <limits>
#include <vector>

namespace plix
{

namespace
{
const char* const analysisThreadName = "Plix Analysis";
const char* const cannotReadPrefix = "Cannot read file: ";
const char* const cannotDecodePrefix = "Cannot decode file: ";
const char* const noTonalContentPrefix = "No tonal content found in ";
constexpr int64_t partialReadFileFraction = 50; // a read may miss a fiftieth of the file unnoticed
constexpr int secondsDecimals = 1;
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
            owner.setError (cannotDecodePrefix + shownFileName (fileToAnalyse));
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
    const auto name = shownFileName (file);

    // Stop, status, state and start under one hold of the lock, so a restore on the host's thread
    // lands wholly before or wholly after them. The analysis thread never takes this lock.
    const juce::ScopedLock lock (threadLock);
    stopAnalysisThreadLocked();

    {
        const juce::ScopedLock summaryGuard (summaryLock);
        statusMessage = "Analysing " + name + juce::String::fromUTF8 ("\xe2\x80\xa6");
    }

    progress.store (0.0f);
    state.store (analysing);

    analysisThread = std::make_unique<AnalysisThread> (*this, file);

    if (! analysisThread->startThread (juce::Thread::Priority::low))
        setError (cannotDecodePrefix + name);
}

void PlixAudioProcessor::analyseFileOnThread (const juce::File& file, juce::Thread& thread)
{
    const auto name = shownFileName (file);

    // Refused before opening: opening a FIFO or reading a device can block for ever, and a stop
    // request is only seen between blocks. A path the framework's strings mis-measure would make
    // its readers, which take the extension and copy the path, run past their copies.
    if (! isMeasuredRight (file.getFullPathName()) || ! isRegularFile (file))
    {
        setError (cannotReadPrefix + name);
        return;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    // A rate that is not finite and positive or an absurd channel count cannot be read sensibly.
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! std::isfinite (reader->sampleRate)
        || reader->sampleRate <= 0.0 || reader->numChannels > (unsigned int) maxReaderChannels)
    {
        setError (cannotReadPrefix + name);
        return;
    }

    // Only what the file really holds is read: a header may claim far more.
    const int64_t length = readableFrames (formatManager, file, *reader);

    if (length <= 0)
    {
        setError (cannotReadPrefix + name);
        return;
    }

    const double sampleRate = reader->sampleRate;
    const AnalysisSettings settings;
    AnalysisEngine engine;
    engine.prepare (sampleRate, settings);

    const int numChannels = juce::jmax (1, (int) reader->numChannels);
    const float gain = 1.0f / (float) numChannels;

    juce::AudioBuffer<float> decodeBuffer (numChannels, analysisBlockSize);
    decodeBuffer.clear(); // a reader that writes nothing must not hand over old heap contents
    std::vector<float> mono ((size_t) analysisBlockSize, 0.0f);
    int64_t framesRead = 0;

    for (int64_t pos = 0; pos < length; pos += analysisBlockSize)
    {
        if (thread.threadShouldExit())
            return;

        const int n = (int) juce::jmin (length - pos, (int64_t) analysisBlockSize);

        if (! reader->read (decodeBuffer.getArrayOfWritePointers(), numChannels, pos, n))
            break;

        juce::FloatVectorOperations::clear (mono.data(), n);

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::add (mono.data(), decodeBuffer.getReadPointer (channel), n);

        juce::FloatVectorOperations::multiply (mono.data(), gain, n);

        // One NaN or infinity would stay in the decimator's filter state for the rest of the file.
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (mono[(size_t) i]))
                mono[(size_t) i] = 0.0f;

        engine.pushSamples (mono.data(), n);
        framesRead += n;

        progress.store ((float) ((double) (pos + n) / (double) length));
    }

    if (framesRead == 0)
    {
        setError (cannotDecodePrefix + name);
        return;
    }

    const AnalysisResult result = engine.finish();

    if (! result.valid)
    {
        setError (noTonalContentPrefix + name);
        return;
    }

    AnalysisSummary newSummary;
    newSummary.valid = true;
    newSummary.fileName = name;
    newSummary.key = result.key;
    newSummary.referenceHz = result.referenceHz;
    newSummary.tuningCents = result.tuningCents;
    newSummary.tempoValid = result.tempoValid;
    newSummary.bpm = result.bpm;
    newSummary.bpmFromLoop = result.bpmFromLoop;

    {
        const juce::ScopedLock lock (summaryLock);
        summary = newSummary;

        // A rate beyond the 64-bit range has no whole-frame count to convert to; it saturates.
        const int64_t oneSecond = sampleRate < (double) std::numeric_limits<int64_t>::max()
                                      ? (int64_t) sampleRate
                                      : std::numeric_limits<int64_t>::max();
        const int64_t unread = length - framesRead;
        const int64_t limit = juce::jmax (oneSecond, length / partialReadFileFraction);

        if (unread > limit)
            statusMessage = "Only " + juce::String ((double) framesRead / sampleRate, secondsDecimals) + " s of "
                            + juce::String ((double) length / sampleRate, secondsDecimals)
                            + juce::String::fromUTF8 (" s readable \xe2\x80\x94 result from that part");
        else
            statusMessage = juce::String();
    }

    showRelative.store (false);
    tempoOctave.store (0);
    state.store (ready);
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

#pragma once

// A test-only audio format for files ending in ".fault": its reader reports the length, rate and
// channels a script chooses, plays a steady chord, and can fail, throw or hold a chosen read.

#include "plugin/AnalysisThread.h"
#include "plugin/PlixAudioProcessor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plix
{

struct FaultScript
{
    enum class Hold
    {
        untilStopRequested, // returns once the analysis thread is asked to exit
        ignoringStop        // returns after holdMilliseconds whatever happens
    };

    double sampleRate = 44100.0;
    int64_t length = 441000;
    unsigned int channels = 2;
    int failRead = -1;  // this read (0 = first) returns false
    int throwRead = -1; // this read throws std::bad_alloc
    int holdRead = -1;  // this read waits as holdMode says before delivering
    Hold holdMode = Hold::untilStopRequested;
    int holdMilliseconds = 0;
    bool silent = false;
    int64_t blankUntil = 0;     // the first frames of channel 0 carry no chord ...
    bool blankNonFinite = true; // ... but NaN and infinities, or else zeros

    // Filled in by the reader.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int64_t, int>> reads; // start and length of every read begun
    bool holding = false;
    bool readerDestroyed = false;

    bool waitUntilHolding (std::chrono::milliseconds timeout = std::chrono::seconds (20));
    std::vector<std::pair<int64_t, int>> readsSoFar();
    bool wasReaderDestroyed();
    bool waitUntilReaderDestroyed (std::chrono::milliseconds timeout = std::chrono::seconds (20));
};

class FaultFormat : public juce::AudioFormat
{
public:
    FaultFormat();

    // The script a newly created file of this name will follow; looked up when the file is opened.
    static void setScript (const juce::File& file, std::shared_ptr<FaultScript> script);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

struct PlixAudioProcessorTestAccess
{
    static void addFaultFormat (PlixAudioProcessor& processor)
    {
        processor.formatManager.registerFormat (new FaultFormat(), false);
    }

    static juce::Thread* thread (PlixAudioProcessor& processor) { return processor.analysisThread.get(); }

    static constexpr int blockSize = PlixAudioProcessor::analysisBlockSize;
};

// Writes an empty ".fault" file under folder and attaches the script to it.
juce::File makeFaultFile (const juce::File& folder, const juce::String& name, std::shared_ptr<FaultScript> script);

// Polls until the processor's state is ready or failed; false after the timeout.
bool waitForOutcome (const PlixAudioProcessor& processor, std::chrono::milliseconds timeout = std::chrono::seconds (60));

} // namespace plix

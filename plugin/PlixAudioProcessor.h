#pragma once

#include "analysis/EngineMath.h"
#include "analysis/Key.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace plix
{

// The stored result of one analysis; what the window shows and the saved state carries.
struct AnalysisSummary
{
    bool valid = false;
    juce::String fileName;
    Key key;
    double referenceHz = referenceA4Hz;
    double tuningCents = 0.0;
    bool tempoValid = false;
    double bpm = 0.0;
    bool bpmFromLoop = false;
};

enum AnalysisState : int
{
    idle = 0,
    analysing = 1,
    ready = 2,
    failed = 3
};

class PlixAudioProcessor : public juce::AudioProcessor
{
public:
    PlixAudioProcessor();
    ~PlixAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    AnalysisSummary getSummary() const;
    juce::String getStatusMessage() const;
    juce::String getSupportedWildcard() const;
    bool canAnalyse (const juce::File& file) const;

    void startAnalysis (const juce::File& file);
    void stopAnalysis();

    static constexpr int analysisBlockSize = 32768; // frames read, mixed and pushed per step
    static constexpr int maxReaderChannels = 1024;  // more than any real file carries
    static constexpr int minTempoOctave = -2;       // every writer keeps tempoOctave within these
    static constexpr int maxTempoOctave = 2;

private:
    class AnalysisThread;
    friend struct PlixAudioProcessorTestAccess; // tests register extra formats and inspect the thread

    static constexpr int threadStopTimeoutMs = 5000; // first wait for a stopping analysis

    void analyseFileOnThread (const juce::File& file, juce::Thread& thread);
    void setError (const juce::String& message);
    void stopAnalysisThreadLocked();

    juce::AudioFormatManager formatManager;
    std::unique_ptr<AnalysisThread> analysisThread;
    juce::CriticalSection summaryLock;
    AnalysisSummary summary;
    juce::String statusMessage;

public:
    // Polled by the editor without the lock; every access is a plain load or store.
    std::atomic<int> state { idle };
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> showRelative { false };
    std::atomic<int> tempoOctave { 0 };

private:
    // Held across the whole of an analysis start and of a restore's stop and stores, and for a stop:
    // a host may restore a state on its own thread while the message thread starts an analysis, and
    // the later call must win whole. Never taken by the analysis thread, so waiting for the thread
    // under it cannot deadlock; summaryLock may be taken inside it, never the other way round.
    juce::CriticalSection threadLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlixAudioProcessor)
};

} // namespace plix
